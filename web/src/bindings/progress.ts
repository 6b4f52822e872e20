// The progress primitive bound to its root element; its parts are found by
// the selectors given with the options.

import type { Controller } from '../runtime/effects';
import { createProgress, type ProgressOptions } from '../ui/progress';

export interface ProgressSettings extends ProgressOptions {
  readonly parts: { readonly label?: string; readonly value?: string; readonly track?: string; readonly indicator?: string };
}

export function progress(root: Element, settings: ProgressSettings): Controller<ProgressSettings> {
  const part = (selector: string | undefined): HTMLElement | undefined =>
    selector === undefined ? undefined : (root.querySelector<HTMLElement>(selector) ?? undefined);
  const bar = createProgress(
    {
      root: root as HTMLElement,
      label: part(settings.parts.label),
      value: part(settings.parts.value),
      track: part(settings.parts.track),
      indicator: part(settings.parts.indicator),
    },
    settings,
  );
  return {
    update: (next) => bar.update(next),
    destroy: () => bar.destroy(),
  };
}
