/*
 * Holds the compiled-in command tables of the embedded client and decides, from them alone,
 * whether a window may send a command. Two namespace tables, permitted and withheld, are expanded
 * at static initialisation into full names of the form commandName builds, and each becomes a hash
 * set on its first lookup. check uses the union of both sets to tell a known command from an
 * unknown one, then the window label and the permitted set. The message helpers and nameSpaceOf
 * work on the same "plugin:<namespace>|<command>" form.
 */
#include "capability.h"

#include <QSet>

namespace wendox {

namespace {

// One row of a table: the braced rows live only for the call to expand, so expand turns every
// literal into an owned QString before they go away.
struct NameSpaceCommands {
    const char16_t *nameSpace;
    std::initializer_list<const char16_t *> commands;
};

// Keeps table order, namespace by namespace and command by command within each, and drops nothing,
// so a repeated row would give a repeated name.
QStringList expand(std::initializer_list<NameSpaceCommands> table)
{
    QStringList names;
    for (const NameSpaceCommands &row : table) {
        for (const char16_t *command : row.commands)
            names.append(
                Capability::commandName(QString::fromUtf16(row.nameSpace), QString::fromUtf16(command)));
    }
    return names;
}

// "shell_version" is the query of the bridge's own version.
const QStringList permitted = expand({
    {u"app",
     {u"bundle_type", u"identifier", u"name", u"register_listener", u"remove_listener",
      u"supports_multiple_windows", u"version", u"shell_version"}},
    {u"deep-link", {u"get_current"}},
    {u"dialog", {u"message", u"open", u"save"}},
    {u"event", {u"emit", u"emit_to", u"listen", u"unlisten"}},
    {u"fs",
     {u"copy_file",
      u"create",
      u"exists",
      u"fstat",
      u"ftruncate",
      u"lstat",
      u"mkdir",
      u"open",
      u"read",
      u"read_dir",
      u"read_file",
      u"read_text_file",
      u"read_text_file_lines",
      u"read_text_file_lines_next",
      u"remove",
      u"rename",
      u"scope-app-index",
      u"scope-app-recursive",
      u"seek",
      u"size",
      u"stat",
      u"truncate",
      u"unwatch",
      u"watch",
      u"write",
      u"write_file",
      u"write_text_file"}},
    // clear_cookies: a sign-out ends the session on this machine even when the service cannot be told.
    {u"http",
     {u"fetch", u"fetch_cancel", u"fetch_cancel_body", u"fetch_read_body", u"fetch_send", u"clear_cookies"}},
    {u"image", {u"from_bytes", u"from_path", u"new", u"rgba", u"size"}},
    {u"menu",
     {u"append",
      u"create_default",
      u"get",
      u"insert",
      u"is_checked",
      u"is_enabled",
      u"items",
      u"new",
      u"popup",
      u"prepend",
      u"remove",
      u"remove_at",
      u"set_accelerator",
      u"set_as_app_menu",
      u"set_as_help_menu_for_nsapp",
      u"set_as_window_menu",
      u"set_as_windows_menu_for_nsapp",
      u"set_checked",
      u"set_enabled",
      u"set_icon",
      u"set_text",
      u"text"}},
    {u"notification",
     {u"batch", u"cancel", u"check_permissions", u"create_channel", u"delete_channel", u"get_active",
      u"get_pending", u"is_permission_granted", u"list_channels", u"notify", u"permission_state",
      u"register_action_types", u"register_listener", u"remove_active", u"request_permission", u"show"}},
    {u"path",
     {u"basename", u"dirname", u"extname", u"is_absolute", u"join", u"normalize", u"resolve",
      u"resolve_directory"}},
    {u"process", {u"exit", u"restart"}},
    {u"resources", {u"close"}},
    {u"shell", {u"open"}},
    {u"tray",
     {u"get_by_id", u"new", u"remove_by_id", u"set_icon", u"set_icon_as_template",
      u"set_icon_with_as_template", u"set_menu", u"set_show_menu_on_left_click", u"set_temp_dir_path",
      u"set_title", u"set_tooltip", u"set_visible"}},
    {u"updater", {u"check", u"download", u"download_and_install", u"install"}},
    {u"webview",
     {u"create_webview_window", u"get_all_webviews", u"internal_toggle_devtools", u"set_webview_zoom",
      u"webview_position", u"webview_size"}},
    {u"window-state", {u"filename", u"restore_state", u"save_window_state"}},
    {u"window",
     {u"activity_name",
      u"available_monitors",
      u"close",
      u"current_monitor",
      u"cursor_position",
      u"get_all_windows",
      u"hide",
      u"inner_position",
      u"inner_size",
      u"internal_toggle_maximize",
      u"is_always_on_top",
      u"is_closable",
      u"is_decorated",
      u"is_enabled",
      u"is_focused",
      u"is_fullscreen",
      u"is_maximizable",
      u"is_maximized",
      u"is_minimizable",
      u"is_minimized",
      u"is_resizable",
      u"is_visible",
      u"maximize",
      u"minimize",
      u"monitor_from_point",
      u"outer_position",
      u"outer_size",
      u"primary_monitor",
      u"scale_factor",
      u"scene_identifier",
      u"set_fullscreen",
      u"show",
      u"start_dragging",
      u"theme",
      u"title",
      u"toggle_maximize",
      u"unmaximize"}},
});

// Known to the bridge, never granted: the client draws its own chrome and must
// not retitle, resize, move, restyle or re-parent windows programmatically.
const QStringList withheld = expand({
    {u"app", {u"app_show", u"app_hide", u"set_app_theme", u"default_window_icon", u"remove_data_store"}},
    {u"webview",
     {u"set_webview_size", u"set_webview_position", u"set_webview_focus", u"webview_close", u"reparent",
      u"clear_all_browsing_data", u"set_webview_background_color"}},
    {u"window",
     {u"create",
      u"destroy",
      u"center",
      u"request_user_attention",
      u"start_resize_dragging",
      u"set_title",
      u"set_size",
      u"set_min_size",
      u"set_max_size",
      u"set_size_constraints",
      u"set_position",
      u"set_decorations",
      u"set_shadow",
      u"set_resizable",
      u"set_maximizable",
      u"set_minimizable",
      u"set_closable",
      u"set_enabled",
      u"set_focus",
      u"set_icon",
      u"set_skip_taskbar",
      u"set_always_on_top",
      u"set_always_on_bottom",
      u"set_visible_on_all_workspaces",
      u"set_content_protected",
      u"set_cursor_grab",
      u"set_cursor_visible",
      u"set_cursor_icon",
      u"set_cursor_position",
      u"set_ignore_cursor_events",
      u"set_progress_bar",
      u"set_title_bar_style",
      u"set_theme",
      u"set_effects",
      u"set_badge_count"}},
});

// Built once, on first use, from the list above; the list must already be initialised, which holds
// for calls made after static initialisation of this file.
const QSet<QString> &permittedSet()
{
    static const QSet<QString> set(permitted.cbegin(), permitted.cend());
    return set;
}

const QSet<QString> &withheldSet()
{
    static const QSet<QString> set(withheld.cbegin(), withheld.cend());
    return set;
}

} // namespace

// The list in table order, for callers that need an ordered listing; lookups go through the hash
// sets instead.
const QStringList &Capability::permittedCommands()
{
    return permitted;
}

const QStringList &Capability::withheldCommands()
{
    return withheld;
}

// The comparison is exact and case-sensitive: "main" and "window-3" pass, "Main" and "popup" do
// not.
bool Capability::isPermittedWindow(const QString &windowLabel)
{
    // "window-*": the prefix followed by anything, nothing more is asked of the label.
    return windowLabel == u"main" || windowLabel.startsWith(u"window-");
}

// A name in the withheld table only is refused here; a name listed in both tables would pass,
// since only this set is consulted.
bool Capability::isPermittedCommand(const QString &command)
{
    return permittedSet().contains(command);
}

bool Capability::isKnownCommand(const QString &command)
{
    return permittedSet().contains(command) || withheldSet().contains(command);
}

// Traced: ("main", "plugin:window|set_title") is known through the withheld set, so NotAllowed;
// ("popup", "plugin:fs|read") is NotAllowed for the window; ("window-2", "plugin:fs|read") is
// Allowed.
Capability::Verdict Capability::check(const QString &windowLabel, const QString &command)
{
    if (!isKnownCommand(command))
        return Verdict::NotFound;
    if (!isPermittedWindow(windowLabel) || !isPermittedCommand(command))
        return Verdict::NotAllowed;
    return Verdict::Allowed;
}

QString Capability::notAllowedMessage(const QString &command)
{
    // The full name goes into the text, e.g. "Command plugin:window|set_title not allowed by ACL".
    return QStringLiteral("Command %1 not allowed by ACL").arg(command);
}

QString Capability::notFoundMessage(const QString &command)
{
    return QStringLiteral("Command %1 not found").arg(command);
}

// Both values are substituted in one pass, so "fs" and "read_file" give "plugin:fs|read_file" and
// a "%2" inside the namespace is not substituted again.
QString Capability::commandName(const QString &nameSpace, const QString &command)
{
    return QStringLiteral("plugin:%1|%2").arg(nameSpace, command);
}

QString Capability::nameSpaceOf(const QString &command)
{
    static const QLatin1String prefix("plugin:");
    if (!command.startsWith(prefix))
        return {};
    // The search starts after the prefix and takes the first bar, so "plugin:fs|read_file" gives a
    // bar at 9 and mid(7, 2) yields "fs"; "plugin:a|b|c" gives "a" and "plugin:|x" gives an empty
    // namespace.
    const qsizetype bar = command.indexOf(u'|', prefix.size());
    if (bar < 0)
        return {};
    return command.mid(prefix.size(), bar - prefix.size());
}

} // namespace wendox
