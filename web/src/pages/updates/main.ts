// The check-for-updates page.

import { UpdateBridgeKey, updateBridge } from '../../bridge/update-bridge';
import { updateCommands } from '../../bridge/update-commands';
import { UpdateEventsKey, startUpdateEventRelay } from '../../bridge/update-events';
import { closeWindow } from '../../native/window-close';
import { Services } from '../../runtime/services';
import { startPage } from '../start-page';
import { UpdatePrompt } from './UpdatePrompt';

/** The running page; tests stop it. */
export const started = startPage(document, {
  root: UpdatePrompt,
  props: () => ({}),
  async services() {
    const updateEvents = await startUpdateEventRelay();
    return new Services()
      .provide(UpdateBridgeKey, updateBridge)
      .handleAll(updateCommands('updatePrompt'))
      .handle('updatePrompt/CloseWindow', closeWindow)
      .provide(UpdateEventsKey, updateEvents)
      .onStop(() => updateEvents.stop());
  },
});
