// The payload of an "update-progress" event, normalised: the version, the
// bytes received so far and the total size, null when the server did not
// announce it (or the payload carries something that is not a size).

export interface ProgressNotice {
  readonly version: string;
  readonly received: number;
  readonly total: number | null;
}

function size(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

export function toProgressNotice(payload: unknown): ProgressNotice {
  if (typeof payload !== 'object' || payload === null) return { version: '', received: 0, total: null };
  const { version, received, total } = payload as Record<string, unknown>;
  return { version: typeof version === 'string' ? version : '', received: size(received) ?? 0, total: size(total) };
}
