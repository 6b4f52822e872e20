// The toggle primitive bound to its button.

import type { Controller } from '../runtime/effects';
import { createToggle, type ToggleOptions } from '../ui/toggle';

export function toggle(button: Element, options: ToggleOptions): Controller<ToggleOptions> {
  const control = createToggle(button as HTMLButtonElement, options);
  return {
    update: (next) => control.update(next),
    destroy: () => control.destroy(),
  };
}
