// Keyboard shortcuts as a subscription: the bindings are its arguments, so a
// changed list restarts it.

import type { Subscription } from '../runtime/subscriptions';
import { subscribeKeyboardShortcuts, type KeyBinding } from '../ui/keyboard-shortcuts';

export function keyboardShortcuts<Msg>(
  key: string,
  bindings: readonly KeyBinding<Msg>[],
  preventDefault = true,
): Subscription<Msg> {
  return {
    key,
    args: { bindings, preventDefault },
    start(send) {
      const shortcuts = subscribeKeyboardShortcuts(document, { bindings, onMessage: send, preventDefault });
      return () => shortcuts.destroy();
    },
  };
}
