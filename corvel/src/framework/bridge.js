// The page's bridge to the shell: __CORVEL__.invoke(name, args) answers a
// promise of the command's JSON answer, rejected with its error text;
// __CORVEL__.site_origin is the site's origin as this run is set up.
(() => {
  const handler = window.webkit.messageHandlers.corvel;
  const invoke = async (name, args) => {
    const message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
    let answer;
    try {
      answer = await handler.postMessage(message);
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    return JSON.parse(answer);
  };
  Object.defineProperty(window, "__CORVEL__", { value: Object.freeze({ invoke, site_origin: "@SITE_ORIGIN@" }) });
})();
