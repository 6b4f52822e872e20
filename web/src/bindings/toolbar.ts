// The toolbar primitive bound to its root element. Items are the descendants
// marked with `data-toolbar-item` (their value), separators those with
// `data-toolbar-separator`; both are looked up again on every render.

import type { Controller } from '../runtime/effects';
import { createToolbar, type ToolbarItem, type ToolbarOptions } from '../ui/toolbar';

export type ToolbarSettings = Omit<ToolbarOptions, 'items' | 'separators'> & {
  readonly items: readonly Omit<ToolbarItem, 'element'>[];
};

function resolve(root: Element, settings: ToolbarSettings): ToolbarOptions {
  return {
    ...settings,
    items: settings.items.map((item) => {
      const element = root.querySelector<HTMLElement>(`[data-toolbar-item="${CSS.escape(item.value)}"]`);
      if (element === null) throw new Error(`Toolbar: no element for the item ${JSON.stringify(item.value)}`);
      return { ...item, element };
    }),
    separators: Array.from(root.querySelectorAll<HTMLElement>('[data-toolbar-separator]')),
  };
}

export function toolbar(root: Element, settings: ToolbarSettings): Controller<ToolbarSettings> {
  const bar = createToolbar(root as HTMLElement, resolve(root, settings));
  return {
    update: (next) => bar.update(resolve(root, next)),
    destroy: () => bar.destroy(),
  };
}
