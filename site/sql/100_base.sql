-- Private state of the site (never exposed through REST) and the helpers every rule uses.

-- Each domain table grants exactly the columns clients may write; the blanket table rights the
-- exposed schemas hand out by default would make those column grants moot.
alter default privileges in schema public, people, waitlist revoke all on tables from anon, authenticated;

create schema if not exists ondrel_site;
-- Policies call the helpers below with the caller's rights, so the roles may use the schema;
-- its tables carry no grants and stay unreadable.
grant usage on schema ondrel_site to anon, authenticated, service_role;

-- Settings the server copies from its own configuration at every start (chave → valor as text).
-- Only switches and limits live here, never secrets: the rules read them with the caller's rights.
-- Keys read, with their defaults: sfu_ativo (false: calls hold 4, else 8), url_publica (the
-- origin clients use as supabaseUrl; unset = any host in sound URLs), limite_sons (8),
-- limite_anexos_dia (50), anexo_validade_dias (30), xp_por_mensagem (10),
-- eventos_anonimos_por_minuto (120), relatos_por_hora (5), relatos_por_dia (20),
-- relatos_globais_10min (200), denuncias_por_hora (10).
create table if not exists ondrel_site.configuracao (
  chave text primary key,
  valor text
);

-- Platform administrators.
create table ondrel_site.admins (
  perfil_id uuid primary key references auth.users (id) on delete cascade,
  criado_em timestamptz not null default now()
);

create function ondrel_site.config_texto(p_chave text, p_padrao text)
returns text language sql stable security definer set search_path = '' as $$
  select coalesce((select c.valor from ondrel_site.configuracao c where c.chave = p_chave), p_padrao)
$$;

create function ondrel_site.config_bool(p_chave text, p_padrao boolean)
returns boolean language sql stable security definer set search_path = '' as $$
  select coalesce((select lower(c.valor) in ('true', '1', 'sim', 'on')
                   from ondrel_site.configuracao c where c.chave = p_chave), p_padrao)
$$;

create function ondrel_site.config_int(p_chave text, p_padrao integer)
returns integer language sql stable security definer set search_path = '' as $$
  select coalesce((select case when c.valor ~ '^\s*-?[0-9]{1,9}\s*$' then c.valor::integer end
                   from ondrel_site.configuracao c where c.chave = p_chave), p_padrao)
$$;

-- True when the statement runs on behalf of a client request. Procedures of the site run as
-- the owner (security definer) and cascades as the table owner: their writes skip the checks
-- that guard what a client may change.
create function ondrel_site.pelo_cliente()
returns boolean language sql stable as $$
  select current_user in ('anon', 'authenticated')
$$;

create function ondrel_site.sou_admin()
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from ondrel_site.admins a where a.perfil_id = auth.uid())
$$;

-- The signed-in user, or a refusal the direct-call and report procedures share.
create function ondrel_site.eu()
returns uuid language plpgsql stable set search_path = '' as $$
declare
  v uuid := auth.uid();
begin
  if v is null then
    raise exception using errcode = '42501', message = 'Sessao invalida';
  end if;
  return v;
end $$;

create function ondrel_site.recusar(p_mensagem text)
returns void language plpgsql as $$
begin
  raise exception using errcode = '42501', message = p_mensagem;
end $$;

-- Short random code of letters and digits (invitation links, call rooms).
create function ondrel_site.codigo_aleatorio(p_tamanho integer)
returns text language sql volatile as $$
  select string_agg(substr('abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789',
                           1 + (get_byte(b, i) % 57), 1), '')
  from (select uuid_send(gen_random_uuid()) || uuid_send(gen_random_uuid()) as b) x,
       generate_series(0, least(p_tamanho, 32) - 1) as i
$$;

