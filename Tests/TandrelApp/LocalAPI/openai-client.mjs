// The official OpenAI client, unmodified, against the local API: lists the models and asks for one
// chat completion. Prints one JSON line with what came back; any failure exits non-zero.
import { pathToFileURL } from 'node:url';

const { default: OpenAI } = await import(pathToFileURL(`${process.env.OPENAI_PACKAGE}/index.mjs`).href);
const client = new OpenAI({ baseURL: process.env.LOCAL_API_BASE_URL, apiKey: process.env.LOCAL_API_TOKEN, maxRetries: 0 });

const ids = [];
for await (const model of client.models.list()) {
  ids.push(model.id);
}
const completion = await client.chat.completions.create({
  model: ids[0],
  messages: [
    { role: 'system', content: 'Answer briefly.' },
    { role: 'user', content: 'Say hello.' },
  ],
});
console.log(JSON.stringify({
  ids,
  id: completion.id,
  model: completion.model,
  choices: completion.choices.length,
  finishReason: completion.choices[0].finish_reason,
  role: completion.choices[0].message.role,
  contentType: typeof completion.choices[0].message.content,
}));
