// The MCP SDK's own client against the program, through socat to the abstract socket: initialize, the
// tool list, then (once the gate file exists) the tool list again and one add_cue. Prints one line per
// answer; any failure ends it with status 1.
import { existsSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const gate = process.argv[2];
const transport = new StdioClientTransport({
  command: "socat",
  args: ["STDIO", "ABSTRACT-CONNECT:QuillmarshViewerPro-mcp.sock"],
});
const client = new Client({ name: "quillmarsh-test", version: "1.0.0" });
try {
  await client.connect(transport);
  console.log(`server ${client.getServerVersion().name}`);
  console.log(`tools ${(await client.listTools()).tools.length}`);
  for (let i = 0; i < 1200 && !existsSync(gate); i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  console.log(`tools ${(await client.listTools()).tools.length}`);
  const added = await client.callTool({ name: "add_cue", arguments: { track: "MCP Song", time: 12.5 } });
  console.log(`add_cue ${added.isError} ${added.content[0].text}`);
  await client.close();
} catch (error) {
  console.log(`failed ${error}`);
  process.exit(1);
}
