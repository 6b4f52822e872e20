import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { closeCurrentWindow, invoke, listen, restartApplication } from '../../src/native/page-interface';

type Message = { command: string; args: Record<string, unknown> };

let posted: Message[];
let refuse: Set<string>;

beforeEach(() => {
  posted = [];
  refuse = new Set();
  window.webkit = {
    messageHandlers: {
      korvel: {
        postMessage: async (message: Message) => {
          posted.push(message);
          if (refuse.has(message.command)) throw new Error(`Command ${message.command} not allowed by ACL`);
          return message.command === 'check_for_update' ? { status: 'upToDate' } : null;
        },
      },
    },
  };
});

afterEach(() => {
  delete window.webkit;
});

describe('page interface', () => {
  it('posts the command with its arguments and resolves with the reply', async () => {
    expect(await invoke('check_for_update', { manual: true })).toEqual({ status: 'upToDate' });
    await closeCurrentWindow();
    await restartApplication();
    expect(posted).toEqual([
      { command: 'check_for_update', args: { manual: true } },
      { command: 'window:close', args: {} },
      { command: 'process:restart', args: {} },
    ]);
  });

  it('rejects with the native error text, and when there is no native side at all', async () => {
    refuse.add('install_update');
    await expect(invoke('install_update')).rejects.toThrow('Command install_update not allowed by ACL');
    delete window.webkit;
    await expect(invoke('install_update')).rejects.toThrow();
  });

  it('delivers native events to the listener by id until it is unregistered', async () => {
    const heard: unknown[] = [];
    const unlisten = await listen('update-phase', (payload) => heard.push(payload));
    const { id } = posted[0].args as { id: number };
    expect(posted[0]).toEqual({ command: 'event:listen', args: { event: 'update-phase', id } });

    window.__korvelEvent!(id, 'update-phase', { phase: 'ready' });
    window.__korvelEvent!(id + 1000, 'update-phase', 'not ours');
    await unlisten();
    window.__korvelEvent!(id, 'update-phase', { phase: 'late' });

    expect(heard).toEqual([{ phase: 'ready' }]);
    expect(posted[1]).toEqual({ command: 'event:unlisten', args: { event: 'update-phase', id } });
  });

  it('forgets a listener whose registration was refused', async () => {
    refuse.add('event:listen');
    const heard: unknown[] = [];
    await expect(listen('menu-soon', (payload) => heard.push(payload))).rejects.toThrow('not allowed');
    const { id } = posted[0].args as { id: number };
    window.__korvelEvent!(id, 'menu-soon', null);
    expect(heard).toEqual([]);
  });
});
