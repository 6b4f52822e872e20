// A dialog element opened as a modal dialog for as long as it is mounted.

import type { Controller } from './effects';

export function modalDialog(element: Element): Controller<void> {
  const dialog = element as HTMLDialogElement;
  if (!dialog.open) dialog.showModal();
  return {
    destroy() {
      if (dialog.open) dialog.close();
    },
  };
}
