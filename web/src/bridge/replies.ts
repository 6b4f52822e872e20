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

/** The answer to `retry_failed_update`: `version` will be offered again. */
export type RetryReply = { status: 'cleared'; version: string };

/** The answer to `read_update_settings`. */
export interface UpdateSettingsReply {
  readonly automaticUpdates: boolean;
}

type Shape = 'plain' | 'release';

function objectOf(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
}


function decoder<R extends { status: string }>(variants: Record<R['status'], Shape>) {
  return (value: unknown): R | undefined => {
    const reply = objectOf(value);
    if (reply === undefined) return undefined;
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
  const reply = objectOf(value);
  if (reply?.status === 'current') return { status: 'current' };
  if (reply?.status === 'restored' && typeof reply.failedVersion === 'string') {
    return { status: 'restored', failedVersion: reply.failedVersion };
  }
  return undefined;
}

/** True for {"status": "dismissed"}, the one answer of `dismiss_rollback_notice`. */
export function decodeDismissReply(value: unknown): boolean | undefined {
  return objectOf(value)?.status === 'dismissed' ? true : undefined;
}

export function decodeRetryReply(value: unknown): RetryReply | undefined {
  const reply = objectOf(value);
  if (reply?.status !== 'cleared' || typeof reply.version !== 'string') return undefined;
  return { status: 'cleared', version: reply.version };
}

export function decodeUpdateSettings(value: unknown): UpdateSettingsReply | undefined {
  const reply = objectOf(value);
  return typeof reply?.automaticUpdates === 'boolean' ? { automaticUpdates: reply.automaticUpdates } : undefined;
}

/** The running version as `app:version` answers it: a non-empty string. */
export function decodeVersion(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}
