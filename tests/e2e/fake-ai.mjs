// A local stand-in for the AI text and image services, for the end-to-end tests.
//
// One HTTP server on 127.0.0.1 answers both services: the app reaches it through
// QUILLMERE_TEXT_URL (chat endpoint POST /openai, GET fallback at "/...") and
// QUILLMERE_IMAGE_URL (GET /prompt/...). Every request is recorded whole, so a test can check
// what the app really sent (headers, body). Answers come from a queue that the test fills;
// when the queue is empty the chat endpoint answers with a generated tool page and the image
// endpoint with a small PNG.
//
// Run directly (`node tests/e2e/fake-ai.mjs [port]`) it serves the defaults until stopped.

import http from "node:http";
import { fileURLToPath } from "node:url";

import { makePng } from "./png.mjs";

/** The default picture: a 96 x 96 diagonal gradient. */
export const DEFAULT_PICTURE = makePng(96, 96, (x, y) => [40 + x * 2, 80 + y, 200 - x, 255]);

// --- answer bodies ---

/** The user's description, read back out of the composed user message. */
export function requestedText(userMessage) {
  const m = /\nUser request: ([\s\S]*?)\nGeneration parameters: /.exec(userMessage ?? "");
  return m ? m[1] : "";
}

function escapeHtml(s) {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** A small working tool page that names the description it was made for. */
export function toolPage(description) {
  const title = escapeHtml(description || "Werkzeug");
  return `<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<title>${title}</title>
<style>
  body { margin: 0; font-family: system-ui, sans-serif; background: #101218; color: #eef0f6;
         display: grid; place-items: center; min-height: 100vh; }
  .card { background: #181b24; border: 1px solid #2a2f3d; border-radius: 16px; padding: 28px 32px;
          width: 340px; box-shadow: 0 10px 40px #0008; }
  h1 { font-size: 20px; margin: 0 0 6px; }
  p { color: #9aa3b5; margin: 0 0 18px; font-size: 13px; }
  .count { font-size: 56px; font-weight: 700; text-align: center; margin: 8px 0 18px; }
  .row { display: flex; gap: 10px; }
  button { flex: 1; padding: 10px; border-radius: 10px; border: 0; font-size: 15px;
           background: #6d8cff; color: #fff; cursor: pointer; }
  button.alt { background: #2a2f3d; }
  #greeting { margin-top: 14px; font-size: 13px; color: #7ee0a1; min-height: 18px; }
</style>
</head>
<body>
<div class="card">
  <h1 id="title">${title}</h1>
  <p>Ein kleiner Zähler, der seinen Stand behält.</p>
  <div class="count" id="count">0</div>
  <div class="row">
    <button class="alt" id="minus">−</button>
    <button id="plus">+</button>
  </div>
  <div id="greeting"></div>
</div>
<script>
  const el = document.getElementById("count");
  let n = Number(localStorage.getItem("count") || 0);
  const show = () => { el.textContent = String(n); localStorage.setItem("count", String(n)); };
  document.getElementById("plus").onclick = () => { n++; show(); };
  document.getElementById("minus").onclick = () => { n--; show(); };
  show();
  window.__TAURI__.core.invoke("greet", { name: "Welt" })
    .then((g) => { document.getElementById("greeting").textContent = g; });
</script>
</body>
</html>`;
}

/** An OpenAI-style chat completion whose message content is `content`. */
export function chatCompletion(content, model = "openai-fast") {
  return {
    id: "chatcmpl-fake",
    object: "chat.completion",
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }],
  };
}

/** A chat answer (status 200) carrying the given files. */
export function filesAnswer(files) {
  return { status: 200, json: chatCompletion(JSON.stringify({ files })) };
}

/** A chat answer (status 200) whose JSON holds no files: the app reports it as failed. */
export function noFilesAnswer() {
  return { status: 200, json: chatCompletion(JSON.stringify({ files: [] })) };
}

// --- the server ---

/**
 * Starts the fake service. Returns { url, requests, queueText, queueImage, textRequests,
 * imageRequests, close }. `requests` holds every request as
 * { method, path, query, headers, body, json }.
 * A queued answer is { status, json } | { status, text } | { status, bytes, type } or a function
 * (request) -> such an answer.
 */
export async function startFakeAi({ port = 0, host = "127.0.0.1" } = {}) {
  const requests = [];
  const textQueue = [];
  const imageQueue = [];

  function defaultText(req) {
    const user = req.json?.messages?.find((m) => m.role === "user")?.content ?? "";
    return filesAnswer([{ path: "dist/index.html", content: toolPage(requestedText(user)) }]);
  }

  function send(res, answer) {
    if (answer.json !== undefined) {
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(answer.json));
    } else if (answer.bytes !== undefined) {
      res.writeHead(answer.status, { "Content-Type": answer.type ?? "application/octet-stream" });
      res.end(answer.bytes);
    } else {
      res.writeHead(answer.status, { "Content-Type": "text/plain; charset=utf-8" });
      res.end(answer.text ?? "");
    }
  }

  async function next(queue, req, fallback) {
    const item = queue.length ? queue.shift() : fallback;
    const answer = typeof item === "function" ? await item(req) : item;
    return answer;
  }

  const server = http.createServer((req, res) => {
    const parts = [];
    req.on("data", (d) => parts.push(d));
    req.on("end", async () => {
      const u = new URL(req.url, "http://127.0.0.1");
      const body = Buffer.concat(parts).toString("utf8");
      let json;
      try {
        json = body ? JSON.parse(body) : undefined;
      } catch {
        json = undefined;
      }
      const record = {
        method: req.method,
        path: u.pathname,
        rawPath: req.url.split("?")[0],
        query: Object.fromEntries(u.searchParams),
        headers: req.headers,
        body,
        json,
        at: Date.now(),
      };
      requests.push(record);
      try {
        if (req.method === "POST" && u.pathname === "/openai") {
          send(res, await next(textQueue, record, defaultText));
        } else if (req.method === "GET" && u.pathname.startsWith("/prompt/")) {
          send(res, await next(imageQueue, record, {
            status: 200,
            bytes: DEFAULT_PICTURE,
            type: "image/png",
          }));
        } else {
          send(res, { status: 404, json: { error: { code: "NOT_FOUND", message: "no such endpoint" } } });
        }
      } catch (e) {
        send(res, { status: 500, text: String(e) });
      }
    });
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const url = `http://${host}:${server.address().port}`;

  return {
    url,
    requests,
    textRequests: () => requests.filter((r) => r.path === "/openai"),
    imageRequests: () => requests.filter((r) => r.path.startsWith("/prompt/")),
    queueText: (...answers) => textQueue.push(...answers),
    queueImage: (...answers) => imageQueue.push(...answers),
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const fake = await startFakeAi({ port: Number(process.argv[2] ?? 0) });
  console.log(`fake AI service on ${fake.url}`);
}
