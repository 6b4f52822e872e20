// The workspace page.

import { UpdateBridgeKey, updateBridge } from '../../bridge/update-bridge';
import { updateCommands } from '../../bridge/update-commands';
import { UpdateEventsKey, startUpdateEventRelay } from '../../bridge/update-events';
import { Services } from '../../runtime/services';
import { statusBarCommands } from '../status-bar/StatusBar';
import { startPage } from '../start-page';
import { Korvel } from './Korvel';
import { MenuSoonKey, startMenuSoonRelay } from './menu-soon';

/** The running page; tests stop it. */
export const started = startPage(document, {
  root: Korvel,
  props: (prefersDark) => ({ prefersDark }),
  async services() {
    const updateEvents = await startUpdateEventRelay();
    const menuSoon = await startMenuSoonRelay();
    return new Services()
      .provide(UpdateBridgeKey, updateBridge)
      .handleAll(updateCommands('updates'))
      .handleAll(statusBarCommands)
      .provide(UpdateEventsKey, updateEvents)
      .provide(MenuSoonKey, menuSoon)
      .onStop(() => updateEvents.stop())
      .onStop(() => menuSoon.stop());
  },
});
