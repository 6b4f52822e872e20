// Closing the page's own window: a normal close request, as the window
// manager's close button makes. A refused request leaves the window open.

import { defineCommand } from '../runtime/commands';
import { closeCurrentWindow } from './page-interface';

export const closeWindow = defineCommand<void, never>({
  mode: 'concurrent',
  async run() {
    await closeCurrentWindow().catch(() => undefined);
    return undefined;
  },
});
