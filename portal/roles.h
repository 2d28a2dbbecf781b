// The database roles the portal logs in as (docs/portal.md): group roles
// without a login, which an administrator gives to the login roles the
// portal's connection strings name. Safe to run again.
//   kt42r_portal_read      reads stations, machines, records and the live state
//                          (station_state, machine_state, port_state) and the
//                          stations' intake (intake_*) and the checks recorded
//                          in the portal (portal_verifications); nothing else
//   kt42r_portal_accounts  the portal_* tables; no record at all. It adds
//                          checks to portal_verifications and never changes
//                          or removes one, so their history stays whole
#pragma once

namespace kt42r::portal {

inline constexpr const char* PORTAL_ROLES_SQL = R"sql(DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kt42r_portal_read') THEN
        CREATE ROLE kt42r_portal_read NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kt42r_portal_accounts') THEN
        CREATE ROLE kt42r_portal_accounts NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM kt42r_portal_read, kt42r_portal_accounts;
GRANT USAGE ON SCHEMA public TO kt42r_portal_read, kt42r_portal_accounts;
GRANT SELECT ON stations, machines, records TO kt42r_portal_read;
GRANT SELECT ON station_state, machine_state, port_state TO kt42r_portal_read;
GRANT SELECT ON intake_drives, intake_samples, intake_verifications, portal_verifications TO kt42r_portal_read;
GRANT SELECT, INSERT, UPDATE, DELETE ON portal_accounts, portal_sessions, portal_login_failures, portal_tokens,
    portal_account_customers TO kt42r_portal_accounts;
GRANT SELECT, INSERT ON portal_audit TO kt42r_portal_accounts;
GRANT USAGE ON SEQUENCE portal_audit_id_seq TO kt42r_portal_accounts;
GRANT INSERT ON portal_verifications TO kt42r_portal_accounts;
GRANT USAGE ON SEQUENCE portal_verifications_id_seq TO kt42r_portal_accounts;
)sql";

}  // namespace kt42r::portal
