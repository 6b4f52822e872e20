// Builds the three pages into one folder that the executable embeds:
//
//   index.html, updates.html, about.html
//   assets/<name>-<hash>.js    page modules and the chunks they share
//   assets/app-<hash>.css      the one stylesheet
//   assets/<font>-<hash>.woff2 the Inter file the stylesheet refers to
//
// Usage: node build.mjs [--outdir DIR]   (default: dist beside this file)
//        node build.mjs --serve          (127.0.0.1:1420, rebuilt on change)

import * as esbuild from 'esbuild';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const ASSETS = 'assets';
const DEV_HOST = '127.0.0.1';
const DEV_PORT = 1420;

/** The three documents: file name, title and the entry point of its page module. */
const PAGES = [
  { file: 'index.html', title: 'Korvel Workspace', entry: 'workspace', source: 'src/pages/workspace/main.ts' },
  { file: 'updates.html', title: 'Check for Updates', entry: 'updates', source: 'src/pages/updates/main.ts' },
  { file: 'about.html', title: 'About', entry: 'about', source: 'src/pages/about/main.ts' },
];
const STYLESHEET = { entry: 'app', source: 'src/styles/app.css' };

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/**
 * The output of `entry` and every module it imports statically, directly or
 * through another chunk, in a stable order.
 * @param {esbuild.Metafile} metafile
 * @param {string} entry
 */
function pageModules(metafile, entry) {
  const source = PAGES.find((page) => page.entry === entry)?.source;
  const main = Object.entries(metafile.outputs).find(([, output]) => output.entryPoint === source)?.[0];
  if (main === undefined) throw new Error(`No output for the page ${entry}`);
  /** @type {string[]} */
  const preloads = [];
  const visit = (/** @type {string} */ file) => {
    for (const imported of metafile.outputs[file].imports) {
      if (imported.kind !== 'import-statement' || preloads.includes(imported.path)) continue;
      preloads.push(imported.path);
      visit(imported.path);
    }
  };
  visit(main);
  return { main, preloads: preloads.sort() };
}

/**
 * @param {esbuild.Metafile} metafile
 * @param {string} outdir
 */
function documents(metafile, outdir) {
  const url = (/** @type {string} */ file) => '/' + path.relative(outdir, path.resolve(webDir, file)).split(path.sep).join('/');
  const stylesheet = Object.entries(metafile.outputs).find(([, output]) => output.entryPoint === STYLESHEET.source)?.[0];
  if (stylesheet === undefined) throw new Error('No output for the stylesheet');
  return PAGES.map((page) => {
    const { main, preloads } = pageModules(metafile, page.entry);
    const lines = [
      '<!doctype html>',
      '<html lang="en">',
      '  <head>',
      '    <meta charset="UTF-8" />',
      '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      `    <title>${escapeHtml(page.title)}</title>`,
      `    <link rel="stylesheet" href="${url(stylesheet)}" />`,
      ...preloads.map((file) => `    <link rel="modulepreload" href="${url(file)}" />`),
      `    <script type="module" src="${url(main)}"></script>`,
      '  </head>',
      '  <body>',
      '    <div id="app"></div>',
      '  </body>',
      '</html>',
      '',
    ];
    return { file: page.file, text: lines.join('\n') };
  });
}

/**
 * Replaces the folder's content with the outputs of this build and the three documents.
 * @param {string} outdir
 * @returns {esbuild.Plugin}
 */
function writePages(outdir) {
  return {
    name: 'write-pages',
    setup(build) {
      build.onEnd(async (result) => {
        if (result.errors.length > 0 || result.metafile === undefined || result.outputFiles === undefined) return;
        await rm(outdir, { recursive: true, force: true });
        await mkdir(path.join(outdir, ASSETS), { recursive: true });
        for (const output of result.outputFiles) await writeFile(output.path, output.contents);
        for (const doc of documents(result.metafile, outdir)) await writeFile(path.join(outdir, doc.file), doc.text);
      });
    },
  };
}

/**
 * @param {string} outdir
 * @returns {esbuild.BuildOptions}
 */
function options(outdir) {
  return {
    absWorkingDir: webDir,
    entryPoints: [...PAGES, STYLESHEET].map(({ entry, source }) => ({ in: source, out: entry })),
    outdir: path.join(outdir, ASSETS),
    bundle: true,
    splitting: true,
    format: 'esm',
    target: ['es2022', 'safari16'],
    platform: 'browser',
    minify: true,
    charset: 'ascii',
    legalComments: 'none',
    entryNames: '[name]-[hash]',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    publicPath: `/${ASSETS}/`,
    loader: { '.woff2': 'file' },
    metafile: true,
    write: false,
    logLevel: 'warning',
    plugins: [writePages(outdir)],
  };
}

const { values } = parseArgs({
  options: {
    outdir: { type: 'string', default: path.join(webDir, 'dist') },
    serve: { type: 'boolean', default: false },
  },
});
const outdir = path.resolve(values.outdir ?? path.join(webDir, 'dist'));

if (values.serve) {
  const context = await esbuild.context(options(outdir));
  await context.watch();
  await context.serve({ host: DEV_HOST, port: DEV_PORT, servedir: outdir });
  console.log(`Serving the pages on http://${DEV_HOST}:${DEV_PORT}/`);
} else {
  const result = await esbuild.build(options(outdir));
  if (result.errors.length > 0) process.exit(1);
}
