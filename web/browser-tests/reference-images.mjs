// Screenshots compared with the reference images kept in browser-tests/reference.
// The comparison tolerates anti-aliasing: a pixel counts as different only
// when a channel differs by more than CHANNEL_TOLERANCE, and an image passes
// while at most MAX_DIFFERENT_SHARE of its pixels differ.
//
// Set UPDATE_REFERENCE_IMAGES=1 to write the current screenshots as the new
// references (on purpose, after looking at them). Every run also writes its
// screenshots to SCREENSHOT_DIR (default: a folder in the system's temp dir).

import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const referenceDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'reference');
export const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(tmpdir(), 'korvel-screenshots');
const updating = process.env.UPDATE_REFERENCE_IMAGES === '1';

const CHANNEL_TOLERANCE = 8;
const MAX_DIFFERENT_SHARE = 0.002;

/** Decodes two PNGs in the browser and counts the pixels that differ. */
async function countDifferences(context, actual, expected) {
  const page = await context.newPage();
  try {
    return await page.evaluate(
      async ([a, b, tolerance]) => {
        const decode = async (base64) => {
          const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context2d = canvas.getContext('2d');
          context2d.drawImage(bitmap, 0, 0);
          return { width: bitmap.width, height: bitmap.height, data: context2d.getImageData(0, 0, bitmap.width, bitmap.height).data };
        };
        const [x, y] = await Promise.all([decode(a), decode(b)]);
        if (x.width !== y.width || x.height !== y.height) {
          return { sizeMismatch: `${x.width}×${x.height} against ${y.width}×${y.height}` };
        }
        let different = 0;
        for (let i = 0; i < x.data.length; i += 4) {
          for (let c = 0; c < 3; c += 1) {
            if (Math.abs(x.data[i + c] - y.data[i + c]) > tolerance) {
              different += 1;
              break;
            }
          }
        }
        return { different, total: x.width * x.height };
      },
      [actual.toString('base64'), expected.toString('base64'), CHANNEL_TOLERANCE],
    );
  } finally {
    await page.close();
  }
}

/**
 * Takes a screenshot of `page`, keeps it in the screenshot folder and
 * compares it with the reference `name`.png. Returns a failure message, or
 * undefined when the images match.
 */
export async function matchReference(page, name) {
  const png = await page.screenshot({ animations: 'disabled', caret: 'hide' });
  await mkdir(screenshotDir, { recursive: true });
  await writeFile(path.join(screenshotDir, `${name}.png`), png);
  const referenceFile = path.join(referenceDir, `${name}.png`);
  if (updating) {
    await mkdir(referenceDir, { recursive: true });
    await writeFile(referenceFile, png);
    return undefined;
  }
  if (!existsSync(referenceFile)) return `no reference image ${referenceFile} (run with UPDATE_REFERENCE_IMAGES=1)`;
  const result = await countDifferences(page.context(), png, await readFile(referenceFile));
  if (result.sizeMismatch) return `${name}: size ${result.sizeMismatch}`;
  if (result.different > result.total * MAX_DIFFERENT_SHARE) {
    return `${name}: ${result.different} of ${result.total} pixels differ from the reference; see ${screenshotDir}`;
  }
  return undefined;
}
