// Keyboard shortcuts: an ordered list of key bindings listened to on the
// document. The first binding that matches a key press produces its message.

export interface KeyBinding<M> {
  /** The event's `key` value, e.g. "Escape". */
  key: string;
  message: M;
  ctrl?: boolean;
  meta?: boolean;
  alt?: boolean;
  /** When given, Shift must be in this state; when absent, Shift is ignored. */
  shift?: boolean;
  /** Exactly one of Ctrl and Meta must be down (Ctrl on Linux, Command on a Mac). */
  mod?: boolean;
  /** Also fire while focus is in a text field or other editable element. */
  whileTyping?: boolean;
  /** Also fire while a modal dialog is open. */
  whileModal?: boolean;
  /** Also fire for auto-repeated key presses. */
  repeat?: boolean;
}

/** What is true of the page at the moment of a key press. */
export interface KeyContext {
  typing: boolean;
  modal: boolean;
}

export type KeyPress = Pick<
  KeyboardEvent,
  'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'repeat'
>;

const NON_TEXT_INPUT_TYPES = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** True for elements that take typed text: text fields, text areas, selects, editable content. */
export function isEditableElement(element: Element | null): boolean {
  if (element === null) return false;
  const tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = (element.getAttribute('type') ?? 'text').toLowerCase();
    return !NON_TEXT_INPUT_TYPES.has(type);
  }
  return (element as HTMLElement).isContentEditable === true;
}

/** The element that has focus, looking through open shadow roots. */
export function focusedElement(doc: Document): Element | null {
  let active: Element | null = doc.activeElement;
  while (active?.shadowRoot?.activeElement) active = active.shadowRoot.activeElement;
  return active;
}

/** True while a dialog opened with showModal() is in the document. */
export function hasOpenModalDialog(doc: Document): boolean {
  for (const dialog of Array.from(doc.querySelectorAll('dialog[open]'))) {
    try {
      if (dialog.matches(':modal')) return true;
    } catch {
      // An engine without :modal: every open dialog of these pages is modal.
      return true;
    }
  }
  return false;
}

export function bindingMatches<M>(binding: KeyBinding<M>, press: KeyPress, context: KeyContext): boolean {
  if (press.key !== binding.key) return false;
  if (binding.mod) {
    if (press.ctrlKey === press.metaKey) return false;
  } else if (press.ctrlKey !== (binding.ctrl ?? false) || press.metaKey !== (binding.meta ?? false)) {
    return false;
  }
  if (press.altKey !== (binding.alt ?? false)) return false;
  if (binding.shift !== undefined && press.shiftKey !== binding.shift) return false;
  if (context.typing && !binding.whileTyping) return false;
  if (context.modal && !binding.whileModal) return false;
  if (press.repeat && !binding.repeat) return false;
  return true;
}

export function findBinding<M>(
  bindings: readonly KeyBinding<M>[],
  press: KeyPress,
  context: KeyContext,
): KeyBinding<M> | undefined {
  return bindings.find((binding) => bindingMatches(binding, press, context));
}

export interface KeyboardShortcutOptions<M> {
  bindings: readonly KeyBinding<M>[];
  /** Receives the message of the matching binding. */
  onMessage: (message: M) => void;
  /** Prevent the default action of a matched key press (default true). */
  preventDefault?: boolean;
}

export interface KeyboardShortcuts<M> {
  update(options: KeyboardShortcutOptions<M>): void;
  destroy(): void;
}

function isComposing(event: KeyboardEvent): boolean {
  // keyCode 229 is what engines report for key presses that feed an input method.
  return event.isComposing || event.keyCode === 229;
}

export function subscribeKeyboardShortcuts<M>(
  doc: Document,
  initial: KeyboardShortcutOptions<M>,
): KeyboardShortcuts<M> {
  let options = initial;

  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || isComposing(event)) return;
    const context: KeyContext = {
      typing: isEditableElement(focusedElement(doc)),
      modal: hasOpenModalDialog(doc),
    };
    const binding = findBinding(options.bindings, event, context);
    if (binding === undefined) return;
    if (options.preventDefault ?? true) event.preventDefault();
    options.onMessage(binding.message);
  };

  doc.addEventListener('keydown', onKeyDown);
  return {
    update(next) {
      options = next;
    },
    destroy() {
      doc.removeEventListener('keydown', onKeyDown);
    },
  };
}

