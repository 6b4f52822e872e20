import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PhaseNotice } from '../../src/bridge/phase-notice';
import { thisPage } from '../../src/bridge/shared-state';
import {
  UpdateEventsKey,
  broadcast,
  manualCheckRequests,
  otherWindows,
  phaseNotices,
  progressNotices,
  sharedStates,
  startUpdateEventRelay,
} from '../../src/bridge/update-events';
import { Services } from '../../src/runtime/services';
import { native } from '../fakes/page-interface';

vi.mock('../../src/native/page-interface', () => import('../fakes/page-interface'));

beforeEach(() => native.reset());

const EVENTS = ['update-phase', 'update-progress', 'update-manual-check', 'update-state', 'update-state-query', 'update-notice-dismissed'];

async function relayServices(): Promise<Services> {
  return new Services().provide(UpdateEventsKey, await startUpdateEventRelay());
}

describe('update event relay', () => {
  it('registers one native listener per event, "update-phase" first', async () => {
    const services = await relayServices();
    const notices: PhaseNotice[] = [];
    for (let i = 0; i < 3; i += 1) phaseNotices((n) => n).start((n) => notices.push(n), services);
    expect(native.calls.map((call) => call.args.event)).toEqual(EVENTS);
  });

  it('gives every running subscription each notice, normalised; notices between subscriptions reach none', async () => {
    const services = await relayServices();
    const first: PhaseNotice[] = [];
    const second: PhaseNotice[] = [];

    native.emit('update-phase', { phase: 'ready', version: '0.3.0', notes: 'n' });
    const stopFirst = phaseNotices((n) => n).start((n) => first.push(n), services);
    const stopSecond = phaseNotices((n) => n).start((n) => second.push(n), services);
    native.emit('update-phase', { phase: 'ready', version: 3 });
    native.emit('update-phase', null);
    stopFirst();
    native.emit('update-phase', { phase: 'rejected' });
    stopSecond();
    native.emit('update-phase', { phase: 'ready' });

    const ready = { phase: 'ready', version: '', notes: '' };
    const blank = { phase: '', version: '', notes: '' };
    expect(first).toEqual([ready, blank]);
    expect(second).toEqual([ready, blank, { phase: 'rejected', version: '', notes: '' }]);
  });

  it('gives "update-progress" as a notice whose total is null unless it is a size', async () => {
    const services = await relayServices();
    const heard: unknown[] = [];
    progressNotices((n) => n).start((n) => heard.push(n), services);
    native.emit('update-progress', { version: '0.3.0', received: 512, total: 2048 });
    native.emit('update-progress', { version: '0.3.0', received: 512, total: null });
    native.emit('update-progress', { version: 3, received: '1', total: -1 });
    native.emit('update-phase', { phase: 'ready' });
    expect(heard).toEqual([
      { version: '0.3.0', received: 512, total: 2048 },
      { version: '0.3.0', received: 512, total: null },
      { version: '', received: 0, total: null },
    ]);
  });

  it('turns each "update-manual-check" into one message', async () => {
    const services = await relayServices();
    const heard: string[] = [];
    manualCheckRequests('again').start((msg) => heard.push(msg), services);
    native.emit('update-manual-check');
    native.emit('update-manual-check');
    native.emit('update-phase', { phase: 'ready' });
    expect(heard).toEqual(['again', 'again']);
  });

  it('starts without the events it could not listen to', async () => {
    native.refuseListening('update-phase');
    const services = await relayServices();
    const notices: PhaseNotice[] = [];
    const checks: string[] = [];
    phaseNotices((n) => n).start((n) => notices.push(n), services);
    manualCheckRequests('again').start((msg) => checks.push(msg), services);
    native.emit('update-phase', { phase: 'ready' });
    native.emit('update-manual-check');
    expect(notices).toEqual([]);
    expect(checks).toEqual(['again']);
  });

  it('unregisters its native listeners when stopped', async () => {
    const relay = await startUpdateEventRelay();
    relay.stop();
    await Promise.resolve();
    expect(EVENTS.map((event) => native.listenerCount(event))).toEqual(EVENTS.map(() => 0));
    expect(native.calls.filter((call) => call.command === 'event:unlisten').map((call) => call.args.event)).toEqual(EVENTS);
  });

  it('gives what other windows share, decoded, and drops its own broadcasts and what does not decode', async () => {
    const services = await relayServices();
    const states: unknown[] = [];
    const queries: string[] = [];
    sharedStates((state) => state).start((state) => states.push(state), services);
    otherWindows('update-state-query', 'query').start((msg) => queries.push(msg), services);
    const state = { phase: 'downloading', version: '0.3.0', notes: 'n', installing: false, progress: null, failure: null };
    await broadcast.run({ event: 'update-state', payload: state }, { services, signal: new AbortController().signal });
    await broadcast.run({ event: 'update-state-query', payload: {} }, { services, signal: new AbortController().signal });
    expect(native.callsOf('event:emit')[0]).toEqual({ event: 'update-state', payload: { from: thisPage, ...state } });
    native.emit('update-state', { ...state, from: 'other', progress: { received: 5, total: 'x' } });
    native.emit('update-state', { ...state, from: 'other', phase: 'failed' });
    native.emit('update-state', { ...state, from: 'other', phase: 'paused' });
    native.emit('update-state', { ...state, from: 'other', installing: 'no' });
    native.emit('update-state-query', { from: 'other' });
    native.emit('update-state-query', null);
    expect(states).toEqual([{ ...state, from: 'other', progress: { received: 5, total: null } }]);
    expect(queries).toEqual(['query']);
  });
});
