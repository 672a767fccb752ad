// Builds dist/tolvex-viewer.html: one self-contained page, uPlot and our code inlined, that
// opens from the file system with no server and no network.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uplot = join(here, 'node_modules', 'uplot');

// One script of the page, bundled and minified.
async function bundled(entry, define = {}) {
  const result = await build({
    entryPoints: [join(here, 'src', entry)],
    bundle: true,
    format: 'iife',
    minify: process.env.MINIFY !== "0", // MINIFY=0: readable names in a profile
    target: 'es2022',
    write: false,
    define,
  });
  return result.outputFiles[0].text;
}

// The worker that reads logs off the page's thread goes into the page as text: a page opened
// from the disk can start a worker from it, not from a file beside it.
const worker = await bundled('worker.js');
const bundle = await bundled('main.js', { __WORKER_SOURCE__: JSON.stringify(worker) });
// Inside an inline script, "</script" would end it early.
const script = bundle.replaceAll('</script', '<\\/script');
const css = await readFile(join(uplot, 'dist', 'uPlot.min.css'), 'utf8');
const licenseText = await readFile(join(uplot, 'LICENSE'), 'utf8');
// Inside an HTML comment, "--" would end it early.
const license = licenseText.replaceAll('--', '- -');

const page = (await readFile(join(here, 'src', 'index.html'), 'utf8'))
  .replace('<!--UPLOT_LICENSE-->', () => `<!-- Charts drawn with uPlot (https://github.com/leeoniya/uPlot):\n${license}-->`)
  .replace('/*UPLOT_CSS*/', () => css)
  .replace('/*SCRIPT*/', () => script);

await mkdir(join(here, 'dist'), { recursive: true });
await writeFile(join(here, 'dist', 'tolvex-viewer.html'), page);
// What the page bundles, with its licence, for the release packages.
const uplotVersion = JSON.parse(await readFile(join(uplot, 'package.json'), 'utf8')).version;
await writeFile(
  join(here, 'dist', 'THIRD-PARTY-NOTICES.txt'),
  `tolvex-viewer.html includes uPlot ${uplotVersion} (https://github.com/leeoniya/uPlot),\n` +
    `which is distributed under the following licence:\n\n${licenseText.trimEnd()}\n`,
);
console.log(`built dist/tolvex-viewer.html (${Math.round(page.length / 1024)} KiB)`);
