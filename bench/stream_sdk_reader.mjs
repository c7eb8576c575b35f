// Reads the benchmark's recorded streams through the official SDKs' stream readers.
//   node bench/stream_sdk_reader.mjs PORT RUNS
// Prints one JSON line per measured run: {"sdk","stream","bytes","total_ms","first_delta_ms","deltas","chars"}.
import Anthropic from '@anthropic-ai/sdk';
import OpenAI from 'openai';

const [port, runs] = [Number(process.argv[2]), Number(process.argv[3] ?? 10)];
const baseURL = `http://127.0.0.1:${port}`;

// A fetch that notes when the first body byte arrives and how many bytes came.
function timedFetch(probe) {
  return async (url, init) => {
    const res = await fetch(url, init);
    const body = res.body.pipeThrough(new TransformStream({
      transform(chunk, controller) {
        if (probe.firstByte === null) probe.firstByte = performance.now();
        probe.bytes += chunk.byteLength;
        controller.enqueue(chunk);
      },
    }));
    return new Response(body, { status: res.status, headers: res.headers });
  };
}

const image = { type: 'base64', media_type: 'image/png', data: 'iVBORw0KGgo=' };

async function anthropicRun() {
  const probe = { firstByte: null, bytes: 0 };
  const client = new Anthropic({ apiKey: 'bench', baseURL, maxRetries: 0, fetch: timedFetch(probe) });
  const start = performance.now();
  let firstDelta = null, deltas = 0, text = '';
  const stream = await client.messages.create({
    model: 'claude-opus-4-8', max_tokens: 4096, stream: true,
    messages: [{ role: 'user', content: [{ type: 'image', source: image }, { type: 'text', text: 'bench' }] }],
  });
  for await (const event of stream) {
    if (event.type === 'content_block_delta' && event.delta.type === 'text_delta') {
      if (firstDelta === null) firstDelta = performance.now();
      deltas++;
      text += event.delta.text;
    }
  }
  const end = performance.now();
  return { sdk: '@anthropic-ai/sdk', stream: 'anthropic', bytes: probe.bytes, total_ms: end - start,
           first_delta_ms: firstDelta - probe.firstByte, deltas, chars: Buffer.byteLength(text) };
}

async function openaiRun() {
  const probe = { firstByte: null, bytes: 0 };
  const client = new OpenAI({ apiKey: 'bench', baseURL: `${baseURL}/v1`, maxRetries: 0, fetch: timedFetch(probe) });
  const start = performance.now();
  let firstDelta = null, deltas = 0, text = '';
  const stream = await client.chat.completions.create({
    model: 'gpt-4o', max_tokens: 4096, stream: true,
    messages: [{ role: 'user', content: [{ type: 'image_url', image_url: { url: 'data:image/png;base64,iVBORw0KGgo=' } },
                                        { type: 'text', text: 'bench' }] }],
  });
  for await (const chunk of stream) {
    const content = chunk.choices[0]?.delta?.content;
    if (typeof content === 'string') {
      if (firstDelta === null) firstDelta = performance.now();
      deltas++;
      text += content;
    }
  }
  const end = performance.now();
  return { sdk: 'openai', stream: 'openai', bytes: probe.bytes, total_ms: end - start,
           first_delta_ms: firstDelta - probe.firstByte, deltas, chars: Buffer.byteLength(text) };
}

for (const run of [anthropicRun, openaiRun]) {
  for (let i = 0; i < 3; i++) await run();  // warm-up
  for (let i = 0; i < runs; i++) console.log(JSON.stringify(await run()));
}
