// The about page.

import { closeWindow } from '../../native/window-close';
import { Services } from '../../runtime/services';
import { startPage } from '../start-page';
import { About } from './About';

startPage(document, {
  root: About,
  props: () => ({}),
  services: async () => new Services().handle('about/CloseWindow', closeWindow),
});
