// A stdio MCP server that stands in for `aruv-browser mcp` when an agent CLI runs a turn without
// a host: it offers list_tabs and answers it with a fixed tab list. Used to record and test how
// Claude Code reports a browser tool call and its result.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

const TAB_LIST = 'tab-1 https://example.com/ "Example Domain" (current)';

const server = new Server({ name: 'aruv-browser', version: '0.3.0' }, { capabilities: { tools: {} } });

server.setRequestHandler(ListToolsRequestSchema, async () => ({
  tools: [{
    name: 'list_tabs',
    description: 'List the tab handles owned by this connection with their URL and title.',
    inputSchema: { type: 'object', properties: {}, additionalProperties: false },
  }],
}));

server.setRequestHandler(CallToolRequestSchema, async (request) => {
  if (request.params.name !== 'list_tabs') {
    return { isError: true, content: [{ type: 'text', text: 'Unknown browser tool' }] };
  }
  return { content: [{ type: 'text', text: TAB_LIST }] };
});

await server.connect(new StdioServerTransport());
