// The page interface: how a page reaches the native side. Commands go out
// through the "korvel" script message handler, whose reply settles the returned
// promise; native events come back as calls of window.__korvelEvent with the id
// of a listener registered by this page.
//
// Tests replace this whole module with a fake.

type Payload = unknown;
type EventHandler = (payload: Payload) => void;

interface MessageHandler {
  postMessage(message: { command: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { korvel?: MessageHandler } };
    __korvelEvent?: (id: number, event: string, payload: Payload) => void;
  }
}

export type Unlisten = () => Promise<void>;

const handlers = new Map<number, EventHandler>();
let nextId = 1;

function nativeHandler(): MessageHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.korvel;
}

/** Invokes a native command; rejects with the native error text when it is refused or fails. */
export async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const handler = nativeHandler();
  if (handler === undefined) throw new Error('The native side is not available');
  try {
    return await handler.postMessage({ command, args });
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

function deliverEvent(id: number, _event: string, payload: Payload): void {
  handlers.get(id)?.(payload);
}

/** Registers `handler` for the native event `event`; resolves with the function that unregisters it. */
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  if (typeof window !== 'undefined' && window.__korvelEvent === undefined) window.__korvelEvent = deliverEvent;
  const id = nextId++;
  handlers.set(id, handler);
  try {
    await invoke('event:listen', { event, id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return async () => {
    if (!handlers.delete(id)) return;
    await invoke('event:unlisten', { event, id });
  };
}

/** Asks the native side to close the calling window, as the window manager's close button would. */
export async function closeCurrentWindow(): Promise<void> {
  await invoke('window:close');
}

/** Asks the native side to restart the application. */
export async function restartApplication(): Promise<void> {
  await invoke('process:restart');
}
