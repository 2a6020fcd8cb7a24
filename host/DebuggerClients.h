// Whether a debugger has come to one of this program's debug servers during the run: a stop
// that no debugger will ever see (a BKPT, a breakpoint given with -b) then ends the run instead
// of waiting for one.
//
// A server notes a client once it connects (the Orvi server) or binds a target (the
// component-debug server); the engine asks. Any thread.
#pragma once

class DebuggerClients {
  public:
    static void noteArrived();
    static bool anyArrived();
};
