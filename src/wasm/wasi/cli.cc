// wasi:cli: environment, exit, standard streams and terminals.

#include "support/try.h"
#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi::detail {

namespace {

// Both lists are built anew from the context's state on each call, so the guest gets what set_env,
// inherit_env or set_args last stored.
void define_environment(Registrar& r) {
  const std::string_view cli = "cli/environment";
  ValTypePtr str = t(TypeKind::kString);
  r.func(cli, "get-environment", {}, t_list(t_tuple({str, str})), [](State& s, std::span<const Value>) -> Ret {
    std::vector<Value> pairs;
    for (const auto& [name, value] : s.env) pairs.push_back(v_tuple({v_string(name), v_string(value)}));
    return ret(Value::from_items(TypeKind::kList, std::move(pairs)));
  });
  r.func(cli, "get-arguments", {}, t_list(str), [](State& s, std::span<const Value>) -> Ret {
    std::vector<Value> args;
    for (const auto& arg : s.args) args.push_back(v_string(arg));
    return ret(Value::from_items(TypeKind::kList, std::move(args)));
  });
  // The guest has no working directory of its own: paths are relative to a preopen.
  r.func(cli, "initial-cwd", {}, t_option(str), [](State&, std::span<const Value>) -> Ret { return ret(v_none()); });
}

// The argument is a result with no payload on either side, so the guest can say only success or
// failure, and no other number reaches the host.
void define_exit(Registrar& r) {
  r.func("cli/exit", "exit", {t_result(nullptr, nullptr)}, nullptr, [](State& s, std::span<const Value> a) -> Ret {
    // Case 0 of the result is ok and gives status 0; the err case gives 1. The status must be
    // stored before the failure below is built, because the message reads it back.
    s.exit_status = static_cast<uint8_t>(a[0].index == 0 ? 0 : 1);
    // Exiting ends the guest's call like a trap; the status stays readable on the context.
    return fail("The guest exited with status {}", *s.exit_status);
  });
}

void define_stdio(Registrar& r) {
  const Types& ty = r.types;
  r.func("cli/stdin", "get-stdin", {}, t_own(ty.input_stream), [](State& s, std::span<const Value>) -> Ret {
    // The stream refers to the context's shared input instead of copying the bytes.
    return ret(v_own(s.add(InputStream{.memory = s.stdin_input})));
  });
  r.func("cli/stdout", "get-stdout", {}, t_own(ty.output_stream), [](State& s, std::span<const Value>) -> Ret {
    // Each call adds a new resource to the table, but all of them write to the same sink.
    return ret(v_own(s.add(OutputStream{.sink = s.stdout_sink})));
  });
  r.func("cli/stderr", "get-stderr", {}, t_own(ty.output_stream), [](State& s, std::span<const Value>) -> Ret {
    return ret(v_own(s.add(OutputStream{.sink = s.stderr_sink})));
  });
}

// The guest learns whether it writes to a terminal by getting a handle or none.
void define_terminals(Registrar& r) {
  const Types& ty = r.types;
  r.resource("cli/terminal-input", "terminal-input", ty.terminal_input);
  r.resource("cli/terminal-output", "terminal-output", ty.terminal_output);
  // Standard input is always the configured bytes, never a terminal.
  r.func("cli/terminal-stdin", "get-terminal-stdin", {}, t_option(t_own(ty.terminal_input)),
         [](State&, std::span<const Value>) -> Ret { return ret(v_none()); });
  r.func("cli/terminal-stdout", "get-terminal-stdout", {}, t_option(t_own(ty.terminal_output)),
         [](State& s, std::span<const Value>) -> Ret {
           // The flag was fixed when the sink was set. This dereference needs no null check
           // because the State constructor installs a discarding sink.
           if (!s.stdout_sink->terminal) return ret(v_none());
           return ret(v_some(v_own(s.add(TerminalOutput{}))));
         });
  r.func("cli/terminal-stderr", "get-terminal-stderr", {}, t_option(t_own(ty.terminal_output)),
         [](State& s, std::span<const Value>) -> Ret {
           if (!s.stderr_sink->terminal) return ret(v_none());
           // The resource carries no data: that a handle exists is the whole answer.
           return ret(v_some(v_own(s.add(TerminalOutput{}))));
         });
}

}  // namespace

void define_cli(Registrar& r) {
  define_environment(r);
  define_exit(r);
  define_stdio(r);
  define_terminals(r);
}

}  // namespace tamso::wasm::wasi::detail
