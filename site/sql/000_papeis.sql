-- Roles, schemas and claim helpers every later migration builds on.
--
-- The HTTP layer logs in as `authenticator` and, inside each request's transaction, switches to
-- `anon` (no session), `authenticated` (a user token) or `service_role` (the service key) and
-- sets the verified token claims in `request.jwt.claims`, so row-level security decides.
-- Later migrations run as the cluster's superuser; objects they create in the exposed schemas
-- get the grants below, and each table must enable row-level security itself.

create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;

do $$
begin
  if not exists (select from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticator') then
    -- noinherit: it holds no table rights of the roles it may become until it switches.
    create role authenticator login noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;

create schema if not exists auth;
create schema if not exists storage;
create schema if not exists people;
create schema if not exists waitlist;

-- Schemas reached through REST: RLS decides on rows, grants only open the door.
grant usage on schema public, people, waitlist to anon, authenticated, service_role;
alter default privileges in schema public, people, waitlist
  grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public, people, waitlist
  grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public, people, waitlist
  grant execute on functions to anon, authenticated, service_role;

-- Rules and procedures call auth.uid() and read storage helpers under the caller's role.
grant usage on schema auth, storage, extensions to anon, authenticated, service_role;
grant usage on schema auth, storage, extensions to authenticator;

-- The claims as the hosted backend exposes them: the whole verified token as JSON in
-- `request.jwt.claims`, with the older one-setting-per-claim form read first.
-- A transaction-local setting reads as '' once its transaction ended, hence the nullif.
create or replace function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), ''),
    '{}'
  )::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable
as $$
  select nullif(coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    auth.jwt() ->> 'sub'
  ), '')::uuid
$$;

create or replace function auth.role() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    auth.jwt() ->> 'role'
  )
$$;

create or replace function auth.email() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.email', true), ''),
    auth.jwt() ->> 'email'
  )
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email()
  to anon, authenticated, service_role;
