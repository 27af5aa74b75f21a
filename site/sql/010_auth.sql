-- Accounts, sessions and sign-in flows of the auth service. Only the server (as `authenticator`)
-- and SECURITY DEFINER procedures touch these tables; no REST role has rights on them.

create table auth.users (
  id                  uuid primary key default gen_random_uuid(),
  aud                 text not null default 'authenticated',
  role                text not null default 'authenticated',
  email               text,
  encrypted_password  text,
  email_confirmed_at  timestamptz,
  last_sign_in_at     timestamptz,
  raw_app_meta_data   jsonb not null default '{}',
  raw_user_meta_data  jsonb not null default '{}',
  is_anonymous        boolean not null default false,
  banned_until        timestamptz,
  created_at          timestamptz not null default now(),
  updated_at          timestamptz not null default now()
);
-- E-mail addresses are matched case-insensitively everywhere.
create unique index users_email_unico on auth.users (lower(email)) where email is not null;

create table auth.identities (
  id              uuid primary key default gen_random_uuid(),
  user_id         uuid not null references auth.users (id) on delete cascade,
  provider        text not null,
  -- The provider's own id of the person (for "email", the user id).
  provider_id     text not null,
  identity_data   jsonb not null default '{}',
  email           text generated always as (lower(identity_data ->> 'email')) stored,
  last_sign_in_at timestamptz,
  created_at      timestamptz not null default now(),
  updated_at      timestamptz not null default now(),
  unique (provider_id, provider)
);
create index identities_user on auth.identities (user_id);

create table auth.sessions (
  id          uuid primary key default gen_random_uuid(),
  user_id     uuid not null references auth.users (id) on delete cascade,
  aal         text not null default 'aal1',
  -- How the session began ("password", "oauth", ...), repeated in every token's `amr`.
  metodo      text not null,
  iniciada_em timestamptz not null default now(),
  created_at  timestamptz not null default now(),
  updated_at  timestamptz not null default now()
);
create index sessions_user on auth.sessions (user_id);

-- Refresh tokens rotate: each use revokes the token and issues its successor. Only a SHA-256
-- of the token is kept, so a copy of the database cannot resume sessions.
create table auth.refresh_tokens (
  id          bigserial primary key,
  token_hash  bytea not null unique,
  user_id     uuid not null references auth.users (id) on delete cascade,
  session_id  uuid not null references auth.sessions (id) on delete cascade,
  revoked     boolean not null default false,
  parent      bigint references auth.refresh_tokens (id) on delete set null,
  created_at  timestamptz not null default now(),
  updated_at  timestamptz not null default now()
);
create index refresh_tokens_session on auth.refresh_tokens (session_id);

-- PKCE sign-in and identity-linking flows, from /authorize to the code exchange (one use).
create table auth.flow_state (
  id                     uuid primary key default gen_random_uuid(),
  provider_type          text not null,
  code_challenge         text not null,
  code_challenge_method  text not null check (code_challenge_method in ('s256', 'plain')),
  redirect_to            text not null,
  -- Set when the flow links a new identity to this signed-in user.
  link_user_id           uuid references auth.users (id) on delete cascade,
  -- Filled when the provider step finished: the user the code signs in, and the code itself.
  user_id                uuid references auth.users (id) on delete cascade,
  auth_code              uuid unique,
  authentication_method  text not null default 'oauth',
  created_at             timestamptz not null default now(),
  updated_at             timestamptz not null default now()
);

grant select, insert, update, delete on all tables in schema auth to authenticator;
grant usage on all sequences in schema auth to authenticator;

-- The product is invitation-only: whether an e-mail may create an account. The waiting list
-- (a later migration, ondrel_site.email_aprovado) decides; without it nobody may sign up. The
-- site's open sign-up setting skips the call.
create or replace function auth.cadastro_permitido(p_email text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  if to_regprocedure('ondrel_site.email_aprovado(text)') is null then
    return false;
  end if;
  return ondrel_site.email_aprovado(p_email);
end
$$;

revoke execute on function auth.cadastro_permitido(text) from public;
grant execute on function auth.cadastro_permitido(text) to authenticator;
