import { describe, expect, it } from 'vitest';
import { decodeCheckReply, decodeDownloadReply, decodeInstallReply } from '../../src/bridge/replies';

describe('decoding update replies', () => {
  it.each([
    ['upToDate with an extra field', { status: 'upToDate', version: '9.9.9' }, { status: 'upToDate' }],
    ['available', { status: 'available', version: '0.3.0', notes: 'Fixes', x: 1 }, { status: 'available', version: '0.3.0', notes: 'Fixes' }],
    ['ready', { status: 'ready', version: '0.3.0', notes: '' }, { status: 'ready', version: '0.3.0', notes: '' }],
    ['offline', { status: 'offline' }, { status: 'offline' }],
    ['unavailable', { status: 'unavailable' }, { status: 'unavailable' }],
    ['available without notes', { status: 'available', version: '0.3.0' }, undefined],
    ['available with null notes', { status: 'available', version: '0.3.0', notes: null }, undefined],
    ['ready with a numeric version', { status: 'ready', version: 3, notes: '' }, undefined],
    ['a status of another command', { status: 'installed' }, undefined],
    ['a status outside every list', { status: 'checking' }, undefined],
    ['a status that is an object key but no status', { status: 'toString' }, undefined],
    ['no status', {}, undefined],
    ['null', null, undefined],
    ['a string', 'upToDate', undefined],
    ['an array', [{ status: 'upToDate' }], undefined],
  ])('check: %s', (_name, reply, decoded) => {
    expect(decodeCheckReply(reply)).toEqual(decoded);
  });

  it.each([
    [{ status: 'ready', version: '0.3.0', notes: 'n', size: 1 }, { status: 'ready', version: '0.3.0', notes: 'n' }],
    [{ status: 'rejected', version: '0.3.0' }, { status: 'rejected' }],
    [{ status: 'offline' }, { status: 'offline' }],
    [{ status: 'failed' }, { status: 'failed' }],
    [{ status: 'ready', version: '0.3.0' }, undefined],
    [{ status: 'available', version: '0.3.0', notes: '' }, undefined],
    [{ status: 'installed' }, undefined],
  ])('download: %j', (reply, decoded) => {
    expect(decodeDownloadReply(reply)).toEqual(decoded);
  });

  it.each([
    [{ status: 'installed', version: '0.3.0' }, { status: 'installed' }],
    [{ status: 'rejected' }, { status: 'rejected' }],
    [{ status: 'offline' }, { status: 'offline' }],
    [{ status: 'failed' }, { status: 'failed' }],
    [{ status: 'ready', version: '0.3.0', notes: '' }, undefined],
    [{ status: 'upToDate' }, undefined],
  ])('install: %j', (reply, decoded) => {
    expect(decodeInstallReply(reply)).toEqual(decoded);
  });
});
