#include "shell/command_router.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "common/runtime.h"
#include "config/command_table.h"
#include "core/app.h"
#include "core/command_args.h"
#include "files/fs_commands.h"
#include "native/native_commands.h"
#include "remote/remote_commands.h"
#include "shell/shell_commands.h"
#include "update/update_commands.h"
#include "webview/link_commands.h"

namespace mirval {

namespace {

// One operation per command, in table order. `window` is the calling window's label.
using Operation = Result<ordered_json> (*)(App& app, const std::string& window,
                                           const CommandArgs& args);

constexpr std::size_t at(CommandId id) { return static_cast<std::size_t>(id); }

// An argument key as a template argument, so that each operation's reads are checked against
// the command's row when the router is compiled.
template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&key)[N]) { std::copy_n(key, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

constexpr bool reads(CommandId id, std::string_view key, ArgKind kind) {
  auto index = arg_index(command_spec(id), key);
  return index && command_spec(id).args[*index].kind == kind;
}

// The arguments of the command `Id`: asking for a key or kind its row does not list does not
// compile.
template <CommandId Id>
class Args {
 public:
  explicit Args(const CommandArgs& args) : m_args(args) {}

  template <Key K>
  const std::string& text() const {
    static_assert(reads(Id, K.view(), ArgKind::Text));
    return m_args.text(K.view());
  }
  template <Key K>
  std::optional<std::string> optional_text() const {
    static_assert(reads(Id, K.view(), ArgKind::OptionalText));
    return m_args.optional_text(K.view());
  }
  template <Key K>
  bool boolean() const {
    static_assert(reads(Id, K.view(), ArgKind::Boolean));
    return m_args.boolean(K.view());
  }
  template <Key K>
  std::optional<bool> optional_boolean() const {
    static_assert(reads(Id, K.view(), ArgKind::OptionalBoolean));
    return m_args.optional_boolean(K.view());
  }
  template <Key K>
  double number() const {
    static_assert(reads(Id, K.view(), ArgKind::Number));
    return m_args.number(K.view());
  }
  template <Key K>
  std::int64_t integer() const {
    static_assert(reads(Id, K.view(), ArgKind::Integer));
    return m_args.integer(K.view());
  }
  template <Key K>
  std::uint64_t unsigned_integer() const {
    static_assert(reads(Id, K.view(), ArgKind::Unsigned));
    return m_args.unsigned_integer(K.view());
  }
  template <Key K>
  const json& value() const {
    static_assert(reads(Id, K.view(), ArgKind::Any));
    return m_args.value(K.view());
  }

 private:
  const CommandArgs& m_args;
};

// Puts the operation of `Id` into its slot of the table.
template <CommandId Id, typename F>
constexpr void bind(std::array<Operation, COMMAND_COUNT>& ops, F) {
  ops[at(Id)] = [](App& app, const std::string& window, const CommandArgs& args) {
    return Result<ordered_json>(F{}(app, window, Args<Id>(args)));
  };
}

constexpr std::array<Operation, COMMAND_COUNT> OPERATIONS = [] {
  using enum CommandId;
  using W = const std::string&;
  std::array<Operation, COMMAND_COUNT> ops{};
  bind<AppAction>(ops, [](App& app, W w, Args<AppAction> a) {
    return native::app_action(app, w, a.text<"action">());
  });
  bind<ApprovalClick>(ops, [](App& app, W, Args<ApprovalClick> a) {
    return remote::approval_click(app, a.text<"decision">());
  });
  bind<ApprovalContext>(
      ops, [](App& app, W, Args<ApprovalContext>) { return remote::approval_context(app); });
  bind<ClearSession>(ops,
                     [](App& app, W, Args<ClearSession>) { return remote::clear_session(app); });
  bind<ConversationMenu>(ops, [](App& app, W w, Args<ConversationMenu> a) {
    return native::conversation_menu(app, w, a.text<"id">(), a.optional_boolean<"pinned">(),
                                     a.optional_boolean<"shared">(), a.number<"x">(),
                                     a.number<"y">());
  });
  bind<FileOpen>(
      ops, [](App& app, W, Args<FileOpen> a) { return native::file_open(app, a.text<"url">()); });
  bind<FileSaveAs>(ops, [](App& app, W w, Args<FileSaveAs> a) {
    return native::file_save_as(app, w, a.text<"url">());
  });
  bind<FsActivity>(ops, [](App& app, W, Args<FsActivity> a) {
    return files::fs_activity(app, a.unsigned_integer<"limit">());
  });
  bind<FsAuthorizeFolder>(ops, [](App& app, W, Args<FsAuthorizeFolder> a) {
    return files::fs_authorize_folder(app, a.optional_text<"hint">());
  });
  bind<FsCreate>(ops, [](App& app, W, Args<FsCreate> a) {
    return files::fs_create(app, a.text<"path">(), a.text<"content">());
  });
  bind<FsDelete>(ops, [](App& app, W, Args<FsDelete> a) {
    return files::fs_delete(app, a.text<"path">(), a.text<"token">());
  });
  bind<FsEdit>(ops, [](App& app, W, Args<FsEdit> a) {
    return files::fs_edit(app, a.text<"path">(), a.text<"content">(), a.text<"token">());
  });
  bind<FsList>(ops,
               [](App& app, W, Args<FsList> a) { return files::fs_list(app, a.text<"dir">()); });
  bind<FsListFolders>(ops,
                      [](App& app, W, Args<FsListFolders>) { return files::fs_list_folders(app); });
  bind<FsMove>(ops, [](App& app, W, Args<FsMove> a) {
    return files::fs_move(app, a.text<"src">(), a.text<"dst">(), a.text<"token">());
  });
  bind<FsOpenPath>(ops, [](App& app, W, Args<FsOpenPath> a) {
    return files::fs_open_path(app, a.text<"path">());
  });
  bind<FsRead>(ops,
               [](App& app, W, Args<FsRead> a) { return files::fs_read(app, a.text<"path">()); });
  bind<FsRequestApproval>(ops, [](App& app, W, Args<FsRequestApproval> a) {
    return files::fs_request_approval(app, a.text<"action">(), a.text<"path">(),
                                      a.optional_text<"dst">(), a.optional_boolean<"remember">());
  });
  bind<FsRevokeFolder>(ops, [](App& app, W, Args<FsRevokeFolder> a) {
    return files::fs_revoke_folder(app, a.optional_text<"path">(), a.optional_text<"name">());
  });
  bind<FsSearch>(ops, [](App& app, W, Args<FsSearch> a) {
    return files::fs_search(app, a.text<"dir">(), a.text<"query">());
  });
  bind<FsStat>(ops,
               [](App& app, W, Args<FsStat> a) { return files::fs_stat(app, a.text<"path">()); });
  bind<LimitContext>(ops,
                     [](App& app, W, Args<LimitContext>) { return remote::limit_context(app); });
  bind<LimitDisconnect>(ops, [](App& app, W, Args<LimitDisconnect> a) {
    return remote::limit_disconnect(app, a.text<"kind">(), a.value<"id">());
  });
  bind<LimitRetry>(ops, [](App& app, W, Args<LimitRetry>) { return remote::limit_retry(app); });
  bind<LimitUpgrade>(ops,
                     [](App& app, W, Args<LimitUpgrade>) { return remote::limit_upgrade(app); });
  bind<MirAttention>(ops,
                     [](App& app, W, Args<MirAttention>) { return native::mir_attention(app); });
  bind<MirBadge>(
      ops, [](App& app, W, Args<MirBadge> a) { return native::mir_badge(app, a.integer<"n">()); });
  bind<MirNotify>(ops, [](App& app, W, Args<MirNotify> a) {
    return native::mir_notify(app, a.optional_text<"id">(), a.text<"title">(), a.text<"body">(),
                              a.optional_text<"url">(), a.optional_text<"uid">());
  });
  bind<NativeNotify>(ops, [](App& app, W, Args<NativeNotify> a) {
    return native::native_notify(app, a.text<"title">(), a.text<"body">());
  });
  bind<NotifOpenSettings>(
      ops, [](App& app, W, Args<NotifOpenSettings>) { return native::notif_open_settings(app); });
  bind<NotifState>(ops, [](App& app, W, Args<NotifState>) { return native::notif_state(app); });
  bind<OpenExternalUrl>(ops, [](App& app, W, Args<OpenExternalUrl> a) {
    return webview::open_external_url(app, a.text<"url">());
  });
  bind<OpenSiteUrl>(ops, [](App& app, W, Args<OpenSiteUrl> a) {
    return webview::open_site_url(app, a.text<"url">());
  });
  bind<RestoreToken>(
      ops, [](App& app, W w, Args<RestoreToken>) { return remote::restore_token(app, w); });
  bind<SetAuthToken>(ops, [](App& app, W, Args<SetAuthToken> a) {
    return remote::set_auth_token(app, a.text<"token">());
  });
  bind<SetBusy>(ops,
                [](App& app, W, Args<SetBusy> a) { return set_busy(app, a.boolean<"busy">()); });
  bind<SocialLogin>(ops, [](App& app, W, Args<SocialLogin> a) {
    return remote::social_login(app, a.text<"provider">());
  });
  bind<UpdateContext>(ops,
                      [](App& app, W, Args<UpdateContext>) { return update::update_context(app); });
  bind<UpdateDismiss>(ops,
                      [](App& app, W, Args<UpdateDismiss>) { return update::update_dismiss(app); });
  bind<UpdateInstall>(ops,
                      [](App& app, W, Args<UpdateInstall>) { return update::update_install(app); });
  return ops;
}();

constexpr bool every_command_has_an_operation() {
  for (Operation op : OPERATIONS) {
    if (op == nullptr) return false;
  }
  return true;
}
static_assert(every_command_has_an_operation());

// Reads the call in table order (the calling window first, where the row takes one), runs the
// operation and answers. The same steps serve both kinds of execution.
void run(App& app, const CommandSpec& spec, const CommandCall& call, const CommandReply& reply) {
  if (spec.window == CallingWindow::Yes && call.window_label.empty()) {
    reply.reject("command " + std::string(spec.name) +
                 " must be called from a window with a web view");
    return;
  }
  ArgSource source{spec.name, call.arguments, call.bytes_payload};
  auto args = read_command_args(spec, source);
  if (!args) {
    reply.send(std::move(args).error());
    return;
  }
  reply.send(OPERATIONS[at(spec.id)](app, call.window_label, *args));
}

}  // namespace

bool dispatch_command(App& app, CommandCall call, CommandReply reply) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) {
    reply.reject("Command " + call.command + " not found");
    return false;
  }
  if (spec->execution == Execution::Sync) {
    run(app, *spec, call, reply);
    return true;
  }
  // Nobody waits for the task; it owns the call and answers when the operation ends.
  app.runtime().spawn([&app, spec, call = std::move(call), reply = std::move(reply)] {
    run(app, *spec, call, reply);
  });
  return true;
}

}  // namespace mirval
