// The replies of the three update commands as the pages decode them. A reply
// decodes only when it is an object whose `status` is one of the command's
// statuses and, where the variant carries them, whose `version` and `notes`
// are strings. Other fields are dropped.

export type CheckReply =
  | { status: 'upToDate' }
  | { status: 'available'; version: string; notes: string }
  | { status: 'ready'; version: string; notes: string }
  | { status: 'offline' }
  | { status: 'unavailable' };

export type DownloadReply =
  | { status: 'ready'; version: string; notes: string }
  | { status: 'rejected' }
  | { status: 'offline' }
  | { status: 'failed' };

export type InstallReply = { status: 'installed' } | { status: 'rejected' } | { status: 'offline' } | { status: 'failed' };

/**
 * The answer to `confirm_start`: the running version started as installed, or
 * it is the version that was put back after `failedVersion` could not start.
 */
export type StartReply = { status: 'current' } | { status: 'restored'; failedVersion: string };

type Shape = 'plain' | 'release';

function decoder<R extends { status: string }>(variants: Record<R['status'], Shape>) {
  return (value: unknown): R | undefined => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
    const reply = value as Record<string, unknown>;
    const status = reply.status;
    if (typeof status !== 'string' || !Object.hasOwn(variants, status)) return undefined;
    if (variants[status as R['status']] === 'plain') return { status } as R;
    const { version, notes } = reply;
    if (typeof version !== 'string' || typeof notes !== 'string') return undefined;
    return { status, version, notes } as unknown as R;
  };
}

export const decodeCheckReply = decoder<CheckReply>({
  upToDate: 'plain',
  available: 'release',
  ready: 'release',
  offline: 'plain',
  unavailable: 'plain',
});

export const decodeDownloadReply = decoder<DownloadReply>({
  ready: 'release',
  rejected: 'plain',
  offline: 'plain',
  failed: 'plain',
});

export const decodeInstallReply = decoder<InstallReply>({
  installed: 'plain',
  rejected: 'plain',
  offline: 'plain',
  failed: 'plain',
});

/** The version and notes of a reply that carries them, empty strings otherwise. */
export function releaseOf(reply: { status: string; version?: string; notes?: string }): { version: string; notes: string } {
  return { version: reply.version ?? '', notes: reply.notes ?? '' };
}

export function decodeStartReply(value: unknown): StartReply | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const reply = value as Record<string, unknown>;
  if (reply.status === 'current') return { status: 'current' };
  if (reply.status === 'restored' && typeof reply.failedVersion === 'string')
    return { status: 'restored', failedVersion: reply.failedVersion };
  return undefined;
}
