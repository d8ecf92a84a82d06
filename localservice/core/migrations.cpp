#include "database.h"

namespace wendox::service {

// Append new steps at the end; never edit a step that has shipped.
const std::vector<std::string_view> &migrations()
{
    static const std::vector<std::string_view> steps = {
        // 1: accounts, tenancy, permission templates, sessions, generic records, outbox, request log.
        R"sql(
CREATE TABLE organisations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  logo TEXT,
  hosts_projects INTEGER NOT NULL DEFAULT 0,
  base_currency TEXT NOT NULL DEFAULT 'AUD',
  street1 TEXT, street2 TEXT, city TEXT, state TEXT, postal_code TEXT, country TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  password_hash TEXT,
  verified INTEGER NOT NULL DEFAULT 0,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  avatar_url TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE permission_templates (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT REFERENCES projects(id),
  scope TEXT NOT NULL CHECK (scope IN ('organisation', 'project')),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  icon TEXT NOT NULL DEFAULT 'Users',
  is_base_template INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE template_permissions (
  template_id TEXT NOT NULL REFERENCES permission_templates(id) ON DELETE CASCADE,
  permission TEXT NOT NULL,
  PRIMARY KEY (template_id, permission)
);
CREATE TABLE organisation_members (
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  template_id TEXT NOT NULL REFERENCES permission_templates(id),
  PRIMARY KEY (organisation_id, user_id)
);
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  name TEXT NOT NULL,
  code TEXT,
  logo TEXT,
  street1 TEXT, street2 TEXT, city TEXT, state TEXT, postal_code TEXT, country TEXT,
  archived_at TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE project_members (
  project_id TEXT NOT NULL REFERENCES projects(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  template_id TEXT NOT NULL REFERENCES permission_templates(id),
  PRIMARY KEY (project_id, user_id)
);
CREATE TABLE sessions (
  token_digest TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE records (
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  project_id TEXT REFERENCES projects(id),
  body TEXT NOT NULL CHECK (json_valid(body)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (collection, id)
);
CREATE INDEX records_scope ON records(collection, organisation_id, project_id);
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  channel TEXT NOT NULL CHECK (channel IN ('email', 'sms')),
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE request_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  user_id TEXT,
  duration_ms INTEGER NOT NULL
);
)sql",
        // 2: the account's time zone; one-time sign-in and reset tokens (stored as digests).
        R"sql(
ALTER TABLE users ADD COLUMN time_zone TEXT;
CREATE TABLE auth_tokens (
  token_digest TEXT PRIMARY KEY,
  purpose TEXT NOT NULL CHECK (purpose IN ('sign-in', 'reset')),
  user_id TEXT NOT NULL REFERENCES users(id),
  return_to TEXT NOT NULL DEFAULT '/',
  expires_at TEXT NOT NULL,
  used_at TEXT
);
)sql",
        // 3: e-mail verification codes: one live code per account, stored as a digest,
        // expiring, with a count of wrong tries.
        R"sql(
CREATE TABLE email_codes (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code_digest TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);
)sql",
        // 4: profile and setup fields, per-user dashboard preferences and dismissed
        // setup checklists, and requests to join an organisation.
        R"sql(
ALTER TABLE users ADD COLUMN phone_number TEXT;
ALTER TABLE users ADD COLUMN date_of_birth TEXT;
ALTER TABLE organisations ADD COLUMN business_number TEXT;
ALTER TABLE projects ADD COLUMN value_cents INTEGER;
ALTER TABLE projects ADD COLUMN start_date TEXT;
ALTER TABLE projects ADD COLUMN end_date TEXT;
ALTER TABLE projects ADD COLUMN manager_user_id TEXT REFERENCES users(id);
CREATE TABLE user_preferences (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  dashboard_view_mode TEXT NOT NULL DEFAULT 'list'
    CHECK (dashboard_view_mode IN ('list', 'tile', 'detailed', 'map')),
  dismissed_profile_card INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE setup_dismissals (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  scope TEXT NOT NULL CHECK (scope IN ('organisation', 'project')),
  scope_id TEXT NOT NULL,
  dismissed_at TEXT NOT NULL,
  PRIMARY KEY (user_id, scope, scope_id)
);
CREATE TABLE organisation_applications (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  message TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected', 'revoked')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
-- One open request per person and organisation, also under concurrent requests.
CREATE UNIQUE INDEX organisation_applications_pending
  ON organisation_applications(organisation_id, user_id) WHERE status = 'pending';
CREATE INDEX organisation_applications_user ON organisation_applications(user_id, created_at);
)sql",
        // 5: the second factor. Authenticator secrets are sealed with the service's key
        // (the service must read them back); backup codes are kept as digests. A session
        // that still owes the second factor is not a sign-in; it remembers where to go
        // after it and how many wrong codes it has seen. Accounts linked at the identity
        // providers, for the sign-in screen's account previews.
        R"sql(
CREATE TABLE user_mfa (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  secret_sealed TEXT,
  enabled INTEGER NOT NULL DEFAULT 0,
  pending_secret_sealed TEXT,
  last_step INTEGER,
  CHECK (enabled = 0 OR secret_sealed IS NOT NULL)
);
CREATE TABLE backup_codes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_digest TEXT NOT NULL,
  used_at TEXT,
  PRIMARY KEY (user_id, code_digest)
);
ALTER TABLE sessions ADD COLUMN mfa_pending INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN mfa_failures INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN return_to TEXT;
CREATE TABLE provider_links (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL CHECK (provider IN ('google', 'microsoft', 'apple')),
  email TEXT NOT NULL,
  name TEXT NOT NULL,
  linked_at TEXT NOT NULL,
  PRIMARY KEY (user_id, provider)
);
)sql",
        // 6: accounts that must enrol a second factor; failed sign-ins per address, to slow guessing.
        R"sql(
ALTER TABLE users ADD COLUMN mfa_required INTEGER NOT NULL DEFAULT 0;
CREATE TABLE login_failures (
  email TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_failed_at INTEGER NOT NULL
);
)sql",
        // 7: saved views of the register tables: one person's own, or shared with a project's
        // members or an organisation's members.
        R"sql(
CREATE TABLE data_table_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  scope TEXT NOT NULL CHECK (scope IN ('user', 'project', 'organisation')),
  table_key TEXT NOT NULL,
  organisation_id TEXT REFERENCES organisations(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  created_by TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  config TEXT NOT NULL CHECK (json_valid(config)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK (scope <> 'project' OR (organisation_id IS NOT NULL AND project_id IS NOT NULL)),
  CHECK (scope <> 'organisation' OR organisation_id IS NOT NULL)
);
CREATE INDEX data_table_presets_table ON data_table_presets(table_key, organisation_id, project_id);
)sql",
        // 8: a provider sign-in that meets an account not yet linked to that provider waits,
        // under a one-time token (stored as a digest), for the account's password; it keeps
        // how the sign-in goes on once linked.
        R"sql(
CREATE TABLE provider_link_requests (
  token_digest TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL CHECK (provider IN ('google', 'microsoft', 'apple')),
  return_to TEXT NOT NULL DEFAULT '/',
  native INTEGER NOT NULL DEFAULT 0,
  platform TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  expires_at TEXT NOT NULL,
  used_at TEXT
);
)sql",
        // 9: access control. A full-access template is marked by a flag only the service sets
        // (the templates it made for owners, recognised here by their fixed names and empty
        // ticks, become such). Template values are kept under the catalogue's stable ids with
        // their view level. A member may hold no template (an empty permission map), also
        // after the template is deleted. A project membership records the organisation the
        // person works for there, which decides host status. A template's revision follows
        // its values. Modules version their own steps.
        R"sql(
ALTER TABLE permission_templates ADD COLUMN is_full_access INTEGER NOT NULL DEFAULT 0;
UPDATE permission_templates SET is_full_access = 1
 WHERE ((scope = 'organisation' AND name = 'Owner') OR (scope = 'project' AND name = 'Project Owner'))
   AND NOT EXISTS (SELECT 1 FROM template_permissions tp WHERE tp.template_id = permission_templates.id);

CREATE TABLE template_permissions_v9 (
  template_id TEXT NOT NULL REFERENCES permission_templates(id) ON DELETE CASCADE,
  permission_id TEXT NOT NULL,
  value INTEGER NOT NULL DEFAULT 1 CHECK (value IN (0, 1)),
  view_access_level TEXT NOT NULL DEFAULT 'all',
  PRIMARY KEY (template_id, permission_id)
) WITHOUT ROWID;
INSERT INTO template_permissions_v9 (template_id, permission_id, value, view_access_level)
  SELECT tp.template_id, CASE t.scope WHEN 'organisation' THEN 'org-' ELSE 'prj-' END || tp.permission, 1, 'all'
  FROM template_permissions tp JOIN permission_templates t ON t.id = tp.template_id;
DROP TABLE template_permissions;
ALTER TABLE template_permissions_v9 RENAME TO template_permissions;

CREATE TABLE organisation_members_v9 (
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  template_id TEXT REFERENCES permission_templates(id) ON DELETE SET NULL,
  PRIMARY KEY (organisation_id, user_id)
);
INSERT INTO organisation_members_v9 SELECT organisation_id, user_id, template_id FROM organisation_members;
DROP TABLE organisation_members;
ALTER TABLE organisation_members_v9 RENAME TO organisation_members;
CREATE INDEX organisation_members_user ON organisation_members(user_id);
CREATE INDEX organisation_members_template ON organisation_members(template_id);

CREATE TABLE project_members_v9 (
  project_id TEXT NOT NULL REFERENCES projects(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  template_id TEXT REFERENCES permission_templates(id) ON DELETE SET NULL,
  organisation_id TEXT NOT NULL REFERENCES organisations(id),
  PRIMARY KEY (project_id, user_id)
);
INSERT INTO project_members_v9 (project_id, user_id, template_id, organisation_id)
  SELECT pm.project_id, pm.user_id, pm.template_id,
         CASE WHEN EXISTS (SELECT 1 FROM organisation_members m
                           WHERE m.organisation_id = p.organisation_id AND m.user_id = pm.user_id)
              THEN p.organisation_id ELSE u.organisation_id END
  FROM project_members pm JOIN projects p ON p.id = pm.project_id JOIN users u ON u.id = pm.user_id;
DROP TABLE project_members;
ALTER TABLE project_members_v9 RENAME TO project_members;
CREATE INDEX project_members_user ON project_members(user_id);
CREATE INDEX project_members_template ON project_members(template_id);

-- Any change to a template's values bumps its revision, whoever writes them,
-- so a permission map computed from an older revision is never reused.
ALTER TABLE permission_templates ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
CREATE TRIGGER template_permissions_added AFTER INSERT ON template_permissions BEGIN
  UPDATE permission_templates SET revision = revision + 1 WHERE id = NEW.template_id;
END;
CREATE TRIGGER template_permissions_changed AFTER UPDATE ON template_permissions BEGIN
  UPDATE permission_templates SET revision = revision + 1 WHERE id IN (OLD.template_id, NEW.template_id);
END;
CREATE TRIGGER template_permissions_removed AFTER DELETE ON template_permissions BEGIN
  UPDATE permission_templates SET revision = revision + 1 WHERE id = OLD.template_id;
END;

CREATE TABLE module_migrations (
  module TEXT PRIMARY KEY,
  version INTEGER NOT NULL
);
)sql",
        // 10: the stand-in identity providers' one-time page states; second-factor
        // failures per account.
        R"sql(
CREATE TABLE provider_states (
  token_digest TEXT PRIMARY KEY,
  provider TEXT NOT NULL CHECK (provider IN ('google', 'microsoft', 'apple')),
  return_to TEXT NOT NULL DEFAULT '/',
  native INTEGER NOT NULL DEFAULT 0,
  platform TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  expires_at TEXT NOT NULL,
  used_at TEXT
);
ALTER TABLE users ADD COLUMN mfa_failures INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN mfa_failed_at INTEGER;
)sql",
        // 11: failed sign-ins per address and client, so a lock-out holds only the
        // clients that failed; requests of one kind per client in a window of time.
        R"sql(
DROP TABLE login_failures;
CREATE TABLE login_failures (
  email TEXT NOT NULL,
  client TEXT NOT NULL,
  failures INTEGER NOT NULL,
  last_failed_at INTEGER NOT NULL,
  PRIMARY KEY (email, client)
);
CREATE TABLE request_throttle (
  action TEXT NOT NULL,
  client TEXT NOT NULL,
  window_start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (action, client)
);
)sql",
    };
    return steps;
}

} // namespace wendox::service
