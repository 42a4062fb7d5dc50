/*
 * Routes page calls by name to their operations. dispatch_command looks the name up in the command
 * table and runs the call at once on the UI thread or as a spawned runtime task, as the row's
 * execution says. OPERATIONS is built at compile time with one bound operation per CommandId,
 * indexed by the id's numeric value, and a static_assert fails the build if any slot stays empty.
 * run checks the calling-window rule, wraps the arguments in an ArgSource and hands the
 * operation's outcome to the reply.
 */
#include "shell/command_router.h"

#include <array>
#include <new>
#include <string_view>
#include <utility>

#include "common/runtime.h"
#include "config/command_table.h"
#include "core/app.h"
#include "core/command_args.h"
#include "core/command_operation.h"
#include "files/fs_approval.h"
#include "files/fs_folders.h"
#include "files/fs_read.h"
#include "files/fs_search.h"
#include "files/fs_write.h"
#include "native/app_actions.h"
#include "native/conversation_menu.h"
#include "native/service_files.h"
#include "native/toasts.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/remote_commands.h"
#include "shell/shell_commands.h"
#include "update/update_commands.h"
#include "webview/link_commands.h"

namespace mirval {

namespace {

// Ids index OPERATIONS directly, so every id's numeric value must be below COMMAND_COUNT.
constexpr std::size_t at(config::CommandId id) { return static_cast<std::size_t>(id); }

// One operation per command, in table order.
constexpr std::array<Operation, config::COMMAND_COUNT> OPERATIONS = [] {
  using enum config::CommandId;
  using W = const std::string&;
  // Every slot starts null; after the bindings below, the compile-time check fails the build if
  // any slot is still null.
  std::array<Operation, config::COMMAND_COUNT> ops{};
  bind_operation<AppAction>(ops, [](App& app, W w, Args<AppAction> a) {
    // Actions work on windows, menus and dialogs, which belong to the UI thread; the page is
    // answered once the action is queued there.
    app.platform().event_loop->post([&app, window = w, action = std::string(a.get<"action">())] {
      // The label and the action are copied into the posted task because w and the argument refer
      // to the call, which may be gone before the UI thread runs the task.
      native::dispatch_app_action(app, window, action);
    });
  });
  bind_operation<ApprovalClick>(ops, [](App& app, Args<ApprovalClick> a) {
    return remote::approval_click(app, a.get<"decision">());
  });
  bind_operation<ApprovalContext>(
      ops, [](App& app, Args<ApprovalContext>) { return remote::approval_context(app); });
  bind_operation<ClearSession>(
      ops, [](App& app, Args<ClearSession>) { return remote::clear_session(app); });
  bind_operation<ConversationMenu>(ops, [](App& app, W w, Args<ConversationMenu> a) {
    // An absent pinned or shared counts as false; the id and the coordinates go on as read.
    return native::show_conversation_menu(app, w, a.get<"id">(), a.get<"pinned">().value_or(false),
                                          a.get<"shared">().value_or(false), a.get<"x">(),
                                          a.get<"y">());
  });
  bind_operation<FileOpen>(
      ops, [](App& app, Args<FileOpen> a) { return native::open_file_link(app, a.get<"url">()); });
  bind_operation<FileSaveAs>(ops, [](App& app, W w, Args<FileSaveAs> a) {
    return native::file_save_as(app, w, a.get<"url">());
  });
  bind_operation<FsActivity>(
      ops, [](App& app, Args<FsActivity> a) { return files::fs_activity(app, a.get<"limit">()); });
  bind_operation<FsAuthorizeFolder>(ops, [](App& app, Args<FsAuthorizeFolder> a) {
    return files::fs_authorize_folder(app, a.get<"hint">());
  });
  bind_operation<FsCreate>(ops, [](App& app, Args<FsCreate> a) {
    return files::fs_create(app, a.get<"path">(), a.get<"content">());
  });
  bind_operation<FsDelete>(ops, [](App& app, Args<FsDelete> a) {
    return files::fs_delete(app, a.get<"path">(), a.get<"token">());
  });
  bind_operation<FsEdit>(ops, [](App& app, Args<FsEdit> a) {
    return files::fs_edit(app, a.get<"path">(), a.get<"content">(), a.get<"token">());
  });
  bind_operation<FsList>(
      ops, [](App& app, Args<FsList> a) { return files::fs_list(app, a.get<"dir">()); });
  bind_operation<FsListFolders>(ops, [](App& app, Args<FsListFolders> a) {
    // An absent away counts as false.
    return files::fs_list_folders(app, a.get<"away">().value_or(false));
  });
  bind_operation<FsMove>(ops, [](App& app, Args<FsMove> a) {
    return files::fs_move(app, a.get<"src">(), a.get<"dst">(), a.get<"token">());
  });
  bind_operation<FsOpenPath>(
      ops, [](App& app, Args<FsOpenPath> a) { return files::fs_open_path(app, a.get<"path">()); });
  bind_operation<FsRead>(
      ops, [](App& app, Args<FsRead> a) { return files::fs_read(app, a.get<"path">()); });
  bind_operation<FsRequestApproval>(ops, [](App& app, Args<FsRequestApproval> a) {
    // The remember argument is passed on as read, without a default.
    return files::fs_request_approval(app, a.get<"action">(), a.get<"path">(), a.get<"dst">(),
                                      a.get<"remember">());
  });
  bind_operation<FsRevokeFolder>(ops, [](App& app, Args<FsRevokeFolder> a) {
    return files::fs_revoke_folder(app, a.get<"path">(), a.get<"name">());
  });
  bind_operation<FsSearch>(ops, [](App& app, Args<FsSearch> a) {
    return files::fs_search(app, a.get<"dir">(), a.get<"query">());
  });
  bind_operation<FsStat>(
      ops, [](App& app, Args<FsStat> a) { return files::fs_stat(app, a.get<"path">()); });
  bind_operation<LimitContext>(
      ops, [](App& app, Args<LimitContext>) { return remote::limit_context(app); });
  bind_operation<LimitDisconnect>(ops, [](App& app, Args<LimitDisconnect> a) {
    return remote::limit_disconnect(app, a.get<"kind">(), a.get<"id">());
  });
  bind_operation<LimitRetry>(ops,
                             [](App& app, Args<LimitRetry>) { return remote::limit_retry(app); });
  bind_operation<LimitUpgrade>(
      ops, [](App& app, Args<LimitUpgrade>) { return remote::limit_upgrade(app); });
  // MirAttention and MirBadge return nothing; their operations are only the side effect.
  bind_operation<MirAttention>(
      ops, [](App& app, Args<MirAttention>) { native::request_main_window_attention(app); });
  bind_operation<MirBadge>(
      ops, [](App& app, Args<MirBadge> a) { native::set_unread_count(app, a.get<"n">()); });
  bind_operation<MirNotify>(ops, [](App& app, Args<MirNotify> a) {
    return native::show_remote_notification(app, a.get<"id">(), a.get<"title">(), a.get<"body">(),
                                            a.get<"url">(), a.get<"uid">());
  });
  bind_operation<NativeNotify>(ops, [](App& app, Args<NativeNotify> a) {
    // The third argument is left empty here, while MirNotify passes its id, url and uid through.
    return native::show_toast(app, a.get<"title">(), a.get<"body">(), std::nullopt);
  });
  bind_operation<NotifOpenSettings>(
      ops, [](App& app, Args<NotifOpenSettings>) { return native::notif_open_settings(app); });
  bind_operation<NotifState>(ops,
                             [](App& app, Args<NotifState>) { return native::notif_state(app); });
  bind_operation<OpenExternalUrl>(ops, [](App& app, Args<OpenExternalUrl> a) {
    return webview::open_external_url(app, a.get<"url">());
  });
  bind_operation<OpenSiteUrl>(ops, [](App& app, Args<OpenSiteUrl> a) {
    return webview::open_site_url(app, a.get<"url">());
  });
  // RestoreToken uses the calling window's label and no named argument.
  bind_operation<RestoreToken>(
      ops, [](App& app, W w, Args<RestoreToken>) { return remote::restore_token(app, w); });
  bind_operation<SetAuthToken>(ops, [](App& app, Args<SetAuthToken> a) {
    return remote::set_auth_token(app, a.get<"token">());
  });
  bind_operation<SetBusy>(ops,
                          [](App& app, Args<SetBusy> a) { return set_busy(app, a.get<"busy">()); });
  bind_operation<SocialLogin>(ops, [](App& app, Args<SocialLogin> a) {
    return remote::social_login(app, a.get<"provider">());
  });
  bind_operation<UpdateContext>(
      ops, [](App& app, Args<UpdateContext>) { return update::update_context(app); });
  bind_operation<UpdateDismiss>(
      ops, [](App& app, Args<UpdateDismiss>) { return update::update_dismiss(app); });
  bind_operation<UpdateInstall>(
      ops, [](App& app, Args<UpdateInstall>) { return update::update_install(app); });
  return ops;
}();

// Runs at compile time over the finished table; a single unbound command, such as a new CommandId
// with no bind_operation above, makes the static_assert below fail.
constexpr bool every_command_has_an_operation() {
  for (Operation op : OPERATIONS) {
    if (op == nullptr) return false;
  }
  return true;
}
static_assert(every_command_has_an_operation());

// Reads the call in table order (the calling window first, where the row takes one), runs the
// operation and answers. The same steps serve both kinds of execution.
void run(App& app, const config::CommandSpec& spec, const CommandCall& call,
         const CommandReply& reply) {
  // For rows marked CallingWindow::Yes, an empty label ends the call here with a rejection naming
  // the command, before any argument is read; other rows run with whatever label came, an empty
  // one included.
  if (spec.window == config::CallingWindow::Yes && call.window_label.empty()) {
    reply.reject("command " + std::string(spec.name) +
                 " must be called from a window with a web view");
    return;
  }
  ArgSource source{spec.name, call.arguments, call.bytes_payload};
  // A command whose work does not fit in memory fails alone; the program and its other
  // commands go on.
  try {
    // Whatever the operation yields, value or error, goes to the page through send; reject is only
    // used for the router's own failures, the window rule and running out of memory.
    reply.send(OPERATIONS[at(spec.id)](app, call.window_label, source));
  } catch (const std::bad_alloc&) {
    reply.reject("out of memory");
  }
}

}  // namespace

// The return value reports only whether the table knows the name, not whether the operation
// succeeded or, for a pool command, has run at all.
bool dispatch_command(App& app, CommandCall call, CommandReply reply) {
  platform::assert_ui_thread();
  const config::CommandSpec* spec = config::find_command(call.command);
  if (!spec) {
    // The name is matched exactly as given and quoted back unchanged in the rejection.
    reply.reject("Command " + call.command + " not found");
    return false;
  }
  if (spec->execution == config::Execution::Sync) {
    // A synchronous row runs here on the UI thread, so the event loop waits until its operation
    // returns.
    run(app, *spec, call, reply);
    return true;
  }
  // Nobody waits for the task; it owns the call and answers when the operation ends, as a
  // synchronous command would for a command of the pool.
  app.runtime().spawn([&app, spec, call = std::move(call), reply = std::move(reply)] {
    // The task owns the moved call and reply, so both stay valid until run returns on the pool
    // thread; app is captured by reference and must outlive the task.
    run(app, *spec, call, reply);
  });
  return true;
}

}  // namespace mirval
