// The about page.

import { closeWindow } from '../../native/window-close';
import { Services } from '../../runtime/services';
import { startPage } from '../start-page';
import { About } from './About';

/** The running page; tests stop it. */
export const started = startPage(document, {
  root: About,
  props: () => ({}),
  services: async () => new Services().handle('about/CloseWindow', closeWindow),
});
