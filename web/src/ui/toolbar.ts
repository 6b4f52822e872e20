// Toolbar with roving focus: one tab stop for the whole bar, arrow keys,
// Home and End to move between its items.

export type Orientation = 'horizontal' | 'vertical';

export interface ToolbarItem {
  value: string;
  /** Default: the element inside the toolbar whose `data-toolbar-item` is the value. */
  element?: HTMLElement;
  disabled?: boolean;
  /** A disabled item stays reachable by keyboard unless this is false (default true). */
  focusableWhenDisabled?: boolean;
  group?: string;
}

export interface ToolbarGroup {
  value: string;
  disabled?: boolean;
}

export interface ToolbarOptions {
  items: readonly ToolbarItem[];
  groups?: readonly ToolbarGroup[];
  /** Default: the elements with role "separator" inside the toolbar. */
  separators?: readonly HTMLElement[];
  disabled?: boolean;
  orientation?: Orientation;
  /** Moving past either end wraps around to the other end (default true). */
  loopFocus?: boolean;
}

export interface Toolbar {
  /** The value of the item that holds the tab stop, if any. */
  readonly active: string | undefined;
  readonly rtl: boolean;
  update(options: ToolbarOptions): void;
  destroy(): void;
}

export type ItemState = Pick<ToolbarItem, 'value'> & { enabled: boolean; focusable: boolean };

export function checkUniqueValues(items: readonly Pick<ToolbarItem, 'value'>[]): void {
  const seen = new Set<string>();
  for (const { value } of items) {
    if (seen.has(value)) throw new Error(`Toolbar: two items have the value ${JSON.stringify(value)}`);
    seen.add(value);
  }
}

export function itemStates(options: ToolbarOptions): ItemState[] {
  const disabledGroups = new Set((options.groups ?? []).filter((g) => g.disabled).map((g) => g.value));
  return options.items.map((item) => {
    const enabled =
      !options.disabled && !item.disabled && !(item.group !== undefined && disabledGroups.has(item.group));
    const focusable = enabled || (item.focusableWhenDisabled ?? true);
    return { value: item.value, enabled, focusable };
  });
}

/** The item in the tab order: the active one when it is focusable, else the first focusable one. */
export function tabStop(states: readonly ItemState[], active: string | undefined): string | undefined {
  const current = states.find((s) => s.value === active && s.focusable);
  return (current ?? states.find((s) => s.focusable))?.value;
}

export type Move = 'next' | 'previous' | 'first' | 'last';

export interface KeyMoveInput {
  key: string;
  orientation: Orientation;
  rtl: boolean;
}

/** The move a navigation key asks for, or undefined for any other key. */
export function moveForKey({ key, orientation, rtl }: KeyMoveInput): Move | undefined {
  if (key === 'Home') return 'first';
  if (key === 'End') return 'last';
  if (orientation === 'vertical') {
    if (key === 'ArrowDown') return 'next';
    if (key === 'ArrowUp') return 'previous';
    return undefined;
  }
  if (key === 'ArrowRight') return rtl ? 'previous' : 'next';
  if (key === 'ArrowLeft') return rtl ? 'next' : 'previous';
  return undefined;
}

/** The value that a move from `from` reaches among the focusable items. */
export function moveTarget(
  states: readonly ItemState[],
  from: string,
  move: Move,
  loop: boolean,
): string | undefined {
  const focusable = states.filter((s) => s.focusable).map((s) => s.value);
  if (focusable.length === 0) return undefined;
  if (move === 'first') return focusable[0];
  if (move === 'last') return focusable[focusable.length - 1];
  // The item we are on may itself be unfocusable (disabled meanwhile): step
  // from its place in the full list.
  const all = states.map((s) => s.value);
  const start = all.indexOf(from);
  const step = move === 'next' ? 1 : -1;
  for (let i = start + step; i >= 0 && i < all.length; i += step) {
    if (focusable.includes(all[i])) return all[i];
  }
  if (!loop) return undefined;
  return move === 'next' ? focusable[0] : focusable[focusable.length - 1];
}

function opposite(orientation: Orientation): Orientation {
  return orientation === 'horizontal' ? 'vertical' : 'horizontal';
}

function readRtl(root: HTMLElement): boolean {
  return root.ownerDocument.defaultView?.getComputedStyle(root).direction === 'rtl';
}

export function createToolbar(root: HTMLElement, initial: ToolbarOptions): Toolbar {
  checkUniqueValues(initial.items);
  let options = initial;
  let active: string | undefined;
  let rtl = readRtl(root);
  let states: ItemState[] = [];
  // Only the `disabled` property that the toolbar itself set is ever cleared.
  const disabledByToolbar = new WeakSet<HTMLElement>();
  const setDisabledProperty = (element: HTMLElement, disabled: boolean): void => {
    if (disabled) {
      disabledByToolbar.add(element);
      (element as HTMLButtonElement).disabled = true;
    } else if (disabledByToolbar.has(element)) {
      disabledByToolbar.delete(element);
      (element as HTMLButtonElement).disabled = false;
    }
  };

  const elementOf = (item: ToolbarItem): HTMLElement | undefined => {
    if (item.element !== undefined) return item.element;
    return Array.from(root.querySelectorAll<HTMLElement>('[data-toolbar-item]')).find(
      (element) => element.getAttribute('data-toolbar-item') === item.value,
    );
  };
  const itemOf = (target: EventTarget | null): ToolbarItem | undefined => {
    if (!(target instanceof Node)) return undefined;
    return options.items.find((item) => elementOf(item)?.contains(target));
  };
  const stateOf = (value: string): ItemState | undefined => states.find((s) => s.value === value);

  const apply = (): void => {
    states = itemStates(options);
    const orientation = options.orientation ?? 'horizontal';
    root.setAttribute('role', 'toolbar');
    root.setAttribute('aria-orientation', orientation);
    root.setAttribute('data-orientation', orientation);
    const stop = tabStop(states, active);
    options.items.forEach((item, index) => {
      const element = elementOf(item);
      if (element === undefined) return;
      const state = states[index];
      element.setAttribute('data-orientation', orientation);
      element.setAttribute('tabindex', item.value === stop ? '0' : '-1');
      if (state.enabled) {
        element.removeAttribute('aria-disabled');
        element.removeAttribute('data-disabled');
        setDisabledProperty(element, false);
      } else if (state.focusable) {
        element.setAttribute('aria-disabled', 'true');
        element.setAttribute('data-disabled', '');
        setDisabledProperty(element, false);
      } else {
        element.removeAttribute('aria-disabled');
        element.setAttribute('data-disabled', '');
        setDisabledProperty(element, true);
      }
    });
    const separators = options.separators ?? Array.from(root.querySelectorAll<HTMLElement>('[role="separator"]'));
    for (const separator of separators) {
      separator.setAttribute('role', 'separator');
      separator.setAttribute('aria-orientation', opposite(orientation));
      separator.setAttribute('data-orientation', opposite(orientation));
    }
  };

  const setActive = (value: string): void => {
    if (active === value) return;
    active = value;
    apply();
  };

  const onFocusIn = (event: FocusEvent): void => {
    const item = itemOf(event.target);
    if (item === undefined) {
      rtl = readRtl(root);
      return;
    }
    // Focus arriving from outside the bar: the direction may have changed meanwhile.
    if (!(event.relatedTarget instanceof Node && root.contains(event.relatedTarget))) rtl = readRtl(root);
    setActive(item.value);
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    const item = itemOf(event.target);
    if (item === undefined) return;
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    if (event.isComposing || event.keyCode === 229) return;
    const move = moveForKey({ key: event.key, orientation: options.orientation ?? 'horizontal', rtl });
    if (move === undefined) return;
    event.preventDefault();
    const target = moveTarget(states, item.value, move, options.loopFocus ?? true);
    if (target === undefined) return;
    setActive(target);
    const targetItem = options.items.find((i) => i.value === target);
    if (targetItem !== undefined) elementOf(targetItem)?.focus();
  };

  const onClick = (event: MouseEvent): void => {
    const item = itemOf(event.target);
    if (item === undefined) return;
    const state = stateOf(item.value);
    if (state !== undefined && !state.enabled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const observer = new MutationObserver((records) => {
    if (records.some((record) => record.target.contains(root))) rtl = readRtl(root);
  });
  observer.observe(root.ownerDocument.documentElement, {
    attributes: true,
    attributeFilter: ['dir', 'style', 'class'],
    subtree: true,
  });

  root.addEventListener('focusin', onFocusIn);
  root.addEventListener('keydown', onKeyDown);
  // Capture: a disabled item's own click handlers must not run.
  root.addEventListener('click', onClick, true);
  apply();

  return {
    get active() {
      return active;
    },
    get rtl() {
      return rtl;
    },
    update(next) {
      checkUniqueValues(next.items);
      options = next;
      apply();
    },
    destroy() {
      observer.disconnect();
      root.removeEventListener('focusin', onFocusIn);
      root.removeEventListener('keydown', onKeyDown);
      root.removeEventListener('click', onClick, true);
    },
  };
}
