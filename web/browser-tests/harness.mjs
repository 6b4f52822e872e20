// What every browser test needs: the fixture pages and the real pages built
// with esbuild, a local server that sends them with the application's content
// security policy, and a headless Chromium driven by playwright-core.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const webDir = path.dirname(here);

const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // Identical rendering wherever the tests run.
  '--font-render-hinting=none',
  '--force-device-scale-factor=1',
];

/** The policy that the application sends with its files, by directive. */
const CONTENT_SECURITY_POLICY = {
  'default-src': "'self'",
  'base-uri': "'self'",
  'connect-src': "'self'",
  'font-src': "'self'",
  'img-src': "'self' blob: data:",
  'object-src': "'none'",
  'script-src': "'self'",
  'style-src': "'self'",
};

/**
 * The policy for the file at `pathname`: a page adds the hashes of its own
 * inline scripts and styles, as the page build listed them.
 * @param {string} pathname
 * @param {Record<string, Record<string, string[]>>} pageHashes
 */
function policyFor(pathname, pageHashes) {
  const added = pageHashes[pathname] ?? {};
  return Object.entries(CONTENT_SECURITY_POLICY)
    .map(([directive, sources]) => [directive, sources, ...(added[directive] ?? [])].join(' '))
    .join('; ');
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
};

/** Builds the fixture pages (browser-tests/fixtures/*.ts, *.html) into `outdir`. */
async function buildFixtures(outdir) {
  const fixtures = path.join(here, 'fixtures');
  const files = await readdir(fixtures);
  await esbuild.build({
    absWorkingDir: webDir,
    entryPoints: files.filter((f) => f.endsWith('.ts') || f.endsWith('.css')).map((f) => path.join(fixtures, f)),
    outdir,
    bundle: true,
    format: 'esm',
    target: ['es2022'],
    loader: { '.woff2': 'file' },
    assetNames: '[name]-[hash]',
    logLevel: 'warning',
  });
  return { dir: outdir, html: fixtures };
}

function run(command, args, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd, stdio: ['ignore', 'inherit', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${command} ${args.join(' ')} exited with ${code}`))));
  });
}

/**
 * Serves `routes` (URL prefix → directory) on 127.0.0.1 at a free port, each
 * file with its policy.
 * @param {Array<[string, string[]]>} routes
 * @param {Record<string, Record<string, string[]>>} pageHashes the page build's hashes by URL path
 */
async function serve(routes, pageHashes) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    for (const [prefix, dirs] of routes) {
      if (!url.pathname.startsWith(prefix)) continue;
      let relative = decodeURIComponent(url.pathname.slice(prefix.length));
      if (relative === '' || relative.endsWith('/')) relative += 'index.html';
      for (const dir of dirs) {
        const file = path.join(dir, relative);
        if (!file.startsWith(dir) || !existsSync(file)) continue;
        const body = await readFile(file);
        response.writeHead(200, {
          'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
          'Content-Security-Policy': policyFor(prefix + relative, pageHashes),
          'Cache-Control': 'no-store',
        });
        response.end(body);
        return;
      }
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/**
 * Starts everything a test file needs. With `pages`, the application's own
 * pages are built too and served from "/"; the fixtures are served from
 * "/fixtures/".
 */
export async function startHarness({ pages = false } = {}) {
  if (!existsSync(CHROMIUM)) throw new Error(`No Chromium at ${CHROMIUM} (set CHROMIUM, or install Debian's chromium)`);
  const scratch = await mkdtemp(path.join(tmpdir(), 'korvel-browser-'));
  const fixtures = await buildFixtures(path.join(scratch, 'fixtures'));
  // Built files first: the fixture sources share their names.
  /** @type {Array<[string, string[]]>} */
  const routes = [['/fixtures/', [fixtures.dir, fixtures.html]]];
  let pageHashes = {};
  if (pages) {
    const dist = path.join(scratch, 'dist');
    const hashes = path.join(scratch, 'policy-hashes.json');
    await run(process.execPath, ['build.mjs', '--outdir', dist, '--policy-hashes', hashes], webDir);
    pageHashes = JSON.parse(await readFile(hashes, 'utf8'));
    routes.push(['/', [dist]]);
  }
  const server = await serve(routes, pageHashes);
  const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 800, height: 600 },
    deviceScaleFactor: 1,
  });

  return {
    origin: server.origin,
    context,
    /**
     * A new page at `url` (relative to the server) with `viewport`. Fails the
     * test on any script error or refused by the content security policy.
     */
    async open(url, { viewport = { width: 800, height: 600 }, colorScheme = 'light', init } = {}) {
      const page = await context.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      page.on('console', (message) => {
        if (message.type() === 'error' && /Content Security Policy|Refused/i.test(message.text())) {
          problems.push(`refused: ${message.text()}`);
        }
      });
      page.problems = problems;
      await page.setViewportSize(viewport);
      await page.emulateMedia({ colorScheme });
      if (init !== undefined) await page.addInitScript(init.script, init.arg);
      await page.goto(server.origin + url);
      return page;
    },
    async stop() {
      await context.close();
      await server.close();
      await rm(scratch, { recursive: true, force: true });
    },
  };
}

/**
 * For the tests of a describe block: one harness for the block, and before
 * each test a new page at `url` (opened with `options`, as `open` takes them),
 * handed to `onPage` once the previous one is closed.
 */
export function newPageForEachTest(url, options, onPage) {
  let harness;
  let page;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => {
    await harness.stop();
  });
  beforeEach(async () => {
    await page?.close();
    page = await harness.open(url, options);
    onPage(page);
  });
}
