// A stand-in for the page interface module: a scripted native side that
// records every invocation, answers each command with what the test set up,
// and delivers native events to the listeners that the page registered.
//
// Use with: vi.mock('<path>/src/native/page-interface', () => import('<path>/test/fakes/page-interface'))

type Answer = (args: Record<string, unknown>) => unknown;

interface Listener {
  readonly event: string;
  readonly handler: (payload: unknown) => void;
}

class NativeSide {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<number, Listener>();
  private readonly refused = new Set<string>();
  private nextId = 1;

  /** Answers `command` with `answer(args)`; a thrown error, or a rejected promise, refuses it. */
  answer(command: string, answer: Answer): void {
    this.answers.set(command, answer);
  }

  /** Answers `command` with a promise that the test settles later. */
  defer(command: string): { resolve(value: unknown): void; reject(error: unknown): void } {
    const pending: { resolve(value: unknown): void; reject(error: unknown): void }[] = [];
    this.answer(command, () => new Promise((resolve, reject) => pending.push({ resolve, reject })));
    return {
      resolve: (value) => pending.shift()?.resolve(value),
      reject: (error) => pending.shift()?.reject(error),
    };
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    // As the native side does: the sending page hears its own event too.
    if (command === 'event:emit' && !this.answers.has(command)) {
      this.emit(String(args.event), args.payload);
      return null;
    }
    const answer = this.answers.get(command);
    if (answer === undefined) throw new Error(`Command ${command} not allowed by ACL`);
    return answer(args);
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  /** Makes every later registration of a listener for `event` fail. */
  refuseListening(event: string): void {
    this.refused.add(event);
  }

  register(event: string, handler: (payload: unknown) => void): () => Promise<void> {
    const id = this.nextId++;
    this.calls.push({ command: 'event:listen', args: { event, id } });
    if (this.refused.has(event)) throw new Error('Command event:listen not allowed by ACL');
    this.listeners.set(id, { event, handler });
    return async () => {
      this.calls.push({ command: 'event:unlisten', args: { event, id } });
      this.listeners.delete(id);
    };
  }

  /** Sends a native event to every listener of this page that is registered for it. */
  emit(event: string, payload: unknown = null): void {
    for (const listener of [...this.listeners.values()]) if (listener.event === event) listener.handler(payload);
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((listener) => listener.event === event).length;
  }

  reset(): void {
    this.calls.length = 0;
    this.answers.clear();
    this.listeners.clear();
    this.refused.clear();
  }
}

export const native = new NativeSide();

export type Unlisten = () => Promise<void>;

export function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return native.invoke(command, args);
}

export async function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return native.register(event, handler);
}

export async function closeCurrentWindow(): Promise<void> {
  await native.invoke('window:close', {});
}

export async function restartApplication(): Promise<void> {
  await native.invoke('process:restart', {});
}
