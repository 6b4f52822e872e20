// The tooltip primitive bound to the element that holds its parts (marked
// with `data-tooltip-part`).

import type { Controller } from '../runtime/effects';
import { createTooltip, type TooltipOptions } from '../ui/tooltip';

export function tooltip(container: Element, options: TooltipOptions): Controller<TooltipOptions> {
  const tip = createTooltip(container, options);
  return {
    update: (next) => tip.update(next),
    destroy: () => tip.destroy(),
  };
}
