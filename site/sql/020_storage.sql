-- Buckets and objects of the storage service. An object's bytes live on disk under the site's
-- data folder, named by its row's `version`, never by its user-chosen name, so no name can
-- reach outside the bucket. Writes run under the caller's role: the policies here decide.

create table storage.buckets (
  id                  text primary key check (id ~ '^[a-z0-9][a-z0-9_-]{0,62}$'),
  name                text not null unique,
  owner               uuid,
  public              boolean not null default false,
  file_size_limit     bigint,
  allowed_mime_types  text[],
  created_at          timestamptz not null default now(),
  updated_at          timestamptz not null default now()
);

create table storage.objects (
  id               uuid primary key default gen_random_uuid(),
  bucket_id        text not null references storage.buckets (id),
  name             text not null,
  owner            uuid,
  owner_id         text,
  metadata         jsonb,
  user_metadata    jsonb,
  -- Name of the bytes on disk; a new one per write, so a failed overwrite keeps the old bytes.
  version          text not null,
  path_tokens      text[] generated always as (string_to_array(name, '/')) stored,
  created_at       timestamptz not null default now(),
  updated_at       timestamptz not null default now(),
  last_accessed_at timestamptz not null default now(),
  unique (bucket_id, name)
);
create index objects_bucket_pasta on storage.objects (bucket_id, (path_tokens[1]));

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;

grant select on storage.buckets to anon, authenticated, service_role;
grant select, insert, update, delete on storage.objects to anon, authenticated, service_role;
grant all on storage.buckets, storage.objects to authenticator;

create policy buckets_leitura on storage.buckets for select using (true);

-- Path helpers as policies use them: folders of "a/b/c.png" are {a,b}.
create or replace function storage.foldername(name text) returns text[]
language sql immutable
as $$ select (string_to_array(name, '/'))[1:array_length(string_to_array(name, '/'), 1) - 1] $$;

create or replace function storage.filename(name text) returns text
language sql immutable
as $$ select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)] $$;

create or replace function storage.extension(name text) returns text
language sql immutable
as $$ select case when storage.filename(name) like '%.%'
                  then reverse(split_part(reverse(storage.filename(name)), '.', 1)) else '' end $$;

grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
  to anon, authenticated, service_role;

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types) values
  ('avatares', 'avatares', true, 2 * 1024 * 1024, null),
  ('sons', 'sons', true, 524288, array['audio/mpeg', 'audio/ogg', 'audio/wav', 'audio/webm']),
  ('anexos', 'anexos', false, 10485760, array['image/jpeg', 'image/png', 'image/gif']);

-- avatares: everyone reads; each user writes only in the folder named by their own id.
-- Rules for `sons` and `anexos` depend on communities and channels: the domain migrations add them.
create policy avatares_leitura on storage.objects for select
  using (bucket_id = 'avatares');
create policy avatares_inserir on storage.objects for insert to authenticated
  with check (bucket_id = 'avatares' and (storage.foldername(name))[1] = auth.uid()::text);
create policy avatares_atualizar on storage.objects for update to authenticated
  using (bucket_id = 'avatares' and (storage.foldername(name))[1] = auth.uid()::text)
  with check (bucket_id = 'avatares' and (storage.foldername(name))[1] = auth.uid()::text);
create policy avatares_apagar on storage.objects for delete to authenticated
  using (bucket_id = 'avatares' and (storage.foldername(name))[1] = auth.uid()::text);
