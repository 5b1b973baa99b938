// A JavaScript engine's escape() and unescape() over the same page as codec_bench's Mixed
// page, for comparing with the codec's Escape/Mixed and Unescape/Mixed figures.
//
//   build/bench/codec_bench --child make /tmp/page.htm 64   # the Mixed page, 64 MiB
//   node bench/node_escape_bench.js /tmp/page.htm [runs]
//
// The page is read in code page 936 (as the codec reads it) and escaped as one string; its
// CR LF breaks escape to the same "%0D%0A" that joins the codec's lines. Prints the median
// of the runs in milliseconds and the bytes per second of the page (escape) and of the
// escaped text (unescape), the measures codec_bench uses.
'use strict';
const fs = require('fs');

const [path, runsText] = process.argv.slice(2);
if (!path) {
  console.error('usage: node node_escape_bench.js page.htm [runs]');
  process.exit(2);
}
const runs = Number(runsText || 7);
const bytes = fs.readFileSync(path);
const text = new TextDecoder('gbk').decode(bytes);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(f) {
  const times = [];
  let result;
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    result = f();
    // Touch the result so that a lazily built string is made whole inside the timing.
    result.charCodeAt(result.length - 1);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return [median(times), result];
}

const [escapeMs, escaped] = time(() => escape(text));
const [unescapeMs, unescaped] = time(() => unescape(escaped));
if (unescaped !== text) throw new Error('unescape(escape(page)) differs from the page');
const mib = (n) => (n / 1048576).toFixed(1);
console.log(`page ${mib(bytes.length)} MiB, escaped ${mib(escaped.length)} MiB, ${runs} runs`);
console.log(`escape   ${escapeMs.toFixed(1)} ms  ${(bytes.length / escapeMs / 1e6).toFixed(3)} GB/s`);
console.log(`unescape ${unescapeMs.toFixed(1)} ms  ${(escaped.length / unescapeMs / 1e6).toFixed(3)} GB/s`);
