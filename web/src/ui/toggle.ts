// Toggle button: a button with a pressed state that reports the opposite
// state when clicked.

export interface ToggleOptions {
  pressed: boolean;
  disabled?: boolean;
  /** Receives the new pressed state. */
  onToggle: (pressed: boolean) => void;
}

export interface Toggle {
  update(options: ToggleOptions): void;
  destroy(): void;
}

export const TOGGLE_OWN_CLICK_ERROR =
  'Toggle: the element already handles click, which onToggle would replace. Send the message from onToggle';

/**
 * Throws when the element's own handlers include click: a toggle owns its
 * click, and the caller hears of it through onToggle. Pass the handlers that
 * the view declares for the element.
 */
export function checkNoOwnClick(handlers: Readonly<Record<string, unknown>> | undefined): void {
  if (handlers !== undefined && handlers.click !== undefined) throw new Error(TOGGLE_OWN_CLICK_ERROR);
}

export interface ToggleAttributes {
  type: 'button';
  'aria-pressed': 'true' | 'false';
  'data-pressed'?: '';
  'data-disabled'?: '';
}

export function toggleAttributes(options: Pick<ToggleOptions, 'pressed' | 'disabled'>): ToggleAttributes {
  const attributes: ToggleAttributes = { type: 'button', 'aria-pressed': options.pressed ? 'true' : 'false' };
  if (options.pressed) attributes['data-pressed'] = '';
  if (options.disabled) attributes['data-disabled'] = '';
  return attributes;
}

/**
 * `handlers` are the ones the view declares for the button (the runtime passes
 * them to every effect); a click among them, or an `onclick`, is refused.
 */
export function createToggle(
  button: HTMLButtonElement,
  initial: ToggleOptions,
  handlers?: Readonly<Record<string, unknown>>,
): Toggle {
  if (button.onclick !== null) throw new Error(TOGGLE_OWN_CLICK_ERROR);
  checkNoOwnClick(handlers);
  let options = initial;

  const apply = (): void => {
    const attributes = toggleAttributes(options);
    button.setAttribute('type', attributes.type);
    button.setAttribute('aria-pressed', attributes['aria-pressed']);
    for (const name of ['data-pressed', 'data-disabled'] as const) {
      if (attributes[name] === undefined) button.removeAttribute(name);
      else button.setAttribute(name, '');
    }
    button.disabled = options.disabled ?? false;
  };

  const onClick = (): void => {
    if (options.disabled) return;
    options.onToggle(!options.pressed);
  };

  button.addEventListener('click', onClick);
  apply();
  return {
    update(next) {
      options = next;
      apply();
    },
    destroy() {
      button.removeEventListener('click', onClick);
    },
  };
}
