-- Web plug-ins: the catalogue, the plug-ins a community enabled, personal rights granted by the
-- platform's administrators, and activity invitations between friends.

create table public.plugins (
  id text primary key check (id ~ '^[A-Za-z0-9._-]{1,64}$'),
  nome text not null,
  descricao text,
  icone text,
  pagina text not null,
  categoria text,
  capa text
);

create table public.comunidade_plugins (
  comunidade_id uuid not null references public.comunidades (id) on delete cascade,
  plugin_id text not null references public.plugins (id) on delete cascade,
  primary key (comunidade_id, plugin_id)
);

-- "Utilizar" opens plug-ins anywhere; "Gerenciar" enables them in communities one administers.
create table ondrel_site.plugin_acessos (
  perfil_id uuid primary key references people.profiles (id) on delete cascade,
  pode_usar boolean not null default false,
  pode_gerenciar boolean not null default false,
  oculto boolean not null default false,
  concedido_em timestamptz not null default now(),
  concedido_por uuid references people.profiles (id) on delete set null
);

create table public.atividade_convites (
  id uuid primary key default gen_random_uuid(),
  de uuid not null references people.profiles (id) on delete cascade,
  para uuid not null references people.profiles (id) on delete cascade,
  plugin_id text not null references public.plugins (id) on delete cascade,
  papel text check (char_length(papel) <= 40),
  url text not null check (char_length(url) <= 600 and url !~ '\s'
    and url ~ '^(https://[^/?#]+|http://(localhost|127\.0\.0\.1)(:[0-9]+)?)([/?#].*)?$'),
  estado text not null default 'pendente' check (estado in ('pendente', 'aceito', 'recusado')),
  criado_em timestamptz not null default now(),
  check (de <> para)
);
create index atividade_convites_de on public.atividade_convites (de, criado_em);
create index atividade_convites_para on public.atividade_convites (para, criado_em);

create function ondrel_site.pode_gerir_plugins_em(p_comunidade uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select ondrel_site.sou_admin()
         or ondrel_site.nivel_em(p_comunidade) >= 3
            and exists (select 1 from ondrel_site.plugin_acessos a
                        where a.perfil_id = auth.uid() and a.pode_gerenciar)
$$;

alter table public.plugins enable row level security;
create policy plugins_ler on public.plugins for select to authenticated using (true);
grant select on public.plugins to authenticated;

alter table public.comunidade_plugins enable row level security;
create policy comunidade_plugins_ler on public.comunidade_plugins for select to authenticated
  using (ondrel_site.nivel_em(comunidade_id) > 0);
create policy comunidade_plugins_liberar on public.comunidade_plugins for insert to authenticated
  with check (ondrel_site.pode_gerir_plugins_em(comunidade_id));
create policy comunidade_plugins_remover on public.comunidade_plugins for delete to authenticated
  using (ondrel_site.nivel_em(comunidade_id) > 0);
grant select, delete on public.comunidade_plugins to authenticated;
grant insert (comunidade_id, plugin_id) on public.comunidade_plugins to authenticated;

create function ondrel_site.comunidade_plugin_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if ondrel_site.pelo_cliente() and not ondrel_site.pode_gerir_plugins_em(old.comunidade_id) then
    perform ondrel_site.recusar('Não foi possível remover o plugin.');
  end if;
  return old;
end $$;
create trigger comunidade_plugins_antes before delete on public.comunidade_plugins
  for each row execute function ondrel_site.comunidade_plugin_antes();

-- atividade_convites: only friends are invited, only the invitee answers.

alter table public.atividade_convites enable row level security;
create policy atividade_convites_ler on public.atividade_convites for select to authenticated
  using ((select auth.uid()) in (de, para));
create policy atividade_convites_enviar on public.atividade_convites for insert to authenticated
  with check (de = (select auth.uid()) and ondrel_site.amigo_de(para));
create policy atividade_convites_responder on public.atividade_convites for update to authenticated
  using ((select auth.uid()) in (de, para));
grant select on public.atividade_convites to authenticated;
grant insert (para, plugin_id, papel, url) on public.atividade_convites to authenticated;
grant update (estado) on public.atividade_convites to authenticated;

create function ondrel_site.atividade_convite_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if not ondrel_site.pelo_cliente() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.id := gen_random_uuid();
    new.de := auth.uid();
    new.estado := 'pendente';
    new.criado_em := now();
    return new;
  end if;
  if old.para is distinct from auth.uid() or new.estado not in ('aceito', 'recusado') then
    perform ondrel_site.recusar('Só quem foi convidado responde.');
  end if;
  return new;
end $$;
-- Before-triggers run ahead of the policy's check, which then sees "de" filled in.
create trigger atividade_convites_antes before insert or update on public.atividade_convites
  for each row execute function ondrel_site.atividade_convite_antes();

-- Procedures

create function public.e_admin_ondrel()
returns boolean language sql stable as $$ select ondrel_site.sou_admin() $$;

create function ondrel_site.exigir_admin()
returns void language plpgsql stable as $$
begin
  perform ondrel_site.eu();
  if not ondrel_site.sou_admin() then
    perform ondrel_site.recusar('Só admins do Ondrel podem fazer isso.');
  end if;
end $$;

-- Holders of "Utilizar" (and administrators) open the whole catalogue; everybody else the
-- plug-ins enabled in their communities.
create function public.plugins_liberados()
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(to_jsonb(p) order by p.nome, p.id), '[]')
  from public.plugins p
  where auth.uid() is not null
    and (ondrel_site.sou_admin()
         or exists (select 1 from ondrel_site.plugin_acessos a where a.perfil_id = auth.uid() and a.pode_usar)
         or exists (select 1 from public.comunidade_plugins cp join public.membros m on m.comunidade_id = cp.comunidade_id
                    where cp.plugin_id = p.id and m.perfil_id = auth.uid()))
$$;

create function public.plugins_pode_gerir_em(p_comunidade uuid)
returns boolean language sql stable as $$ select ondrel_site.pode_gerir_plugins_em(p_comunidade) $$;

create function public.plugins_gestor_de(p_perfil uuid)
returns boolean language plpgsql stable security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  return exists (select 1 from ondrel_site.plugin_acessos a where a.perfil_id = p_perfil and a.pode_usar);
end $$;

create function public.plugins_gestores_listar(p_busca text, p_ocultos boolean)
returns jsonb language plpgsql stable security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  return (
    select coalesce(jsonb_agg(jsonb_build_object(
             'perfil_id', a.perfil_id, 'apelido', p.apelido, 'nome_exibido', p.nome_exibido,
             'avatar_url', p.avatar_url, 'oculto', a.oculto, 'pode_usar', a.pode_usar,
             'pode_gerenciar', a.pode_gerenciar, 'concedido_em', a.concedido_em,
             'concedido_por_apelido', q.apelido,
             'plugins_liberados', case when a.pode_usar then (select count(*) from public.plugins) else 0 end,
             'comunidades', (select coalesce(jsonb_agg(jsonb_build_object('id', c.id, 'nome', c.nome, 'cargo', m.cargo)
                                                       order by c.nome), '[]')
                             from public.membros m join public.comunidades c on c.id = m.comunidade_id
                             where m.perfil_id = a.perfil_id and m.cargo in ('dono', 'admin')))
             order by lower(p.apelido)), '[]')
    from ondrel_site.plugin_acessos a
    join people.profiles p on p.id = a.perfil_id
    left join people.profiles q on q.id = a.concedido_por
    where (a.pode_usar or a.pode_gerenciar)
      and (coalesce(p_ocultos, false) or not a.oculto)
      and (nullif(btrim(p_busca), '') is null
           or strpos(lower(p.apelido), lower(btrim(p_busca))) > 0
           or strpos(lower(coalesce(p.nome_exibido, '')), lower(btrim(p_busca))) > 0));
end $$;

create function public.plugins_definir_acesso(p_perfil uuid, p_usar boolean, p_gerenciar boolean)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  if not exists (select 1 from people.profiles p where p.id = p_perfil) then
    raise exception using errcode = '23503', message = 'Perfil inexistente.';
  end if;
  insert into ondrel_site.plugin_acessos (perfil_id, pode_usar, pode_gerenciar, concedido_por)
  values (p_perfil, coalesce(p_usar, false) or coalesce(p_gerenciar, false), coalesce(p_gerenciar, false), auth.uid())
  on conflict (perfil_id) do update
    set pode_usar = excluded.pode_usar, pode_gerenciar = excluded.pode_gerenciar,
        concedido_em = now(), concedido_por = excluded.concedido_por;
end $$;

create function public.plugins_conceder(p_perfil uuid)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform public.plugins_definir_acesso(p_perfil, true,
    coalesce((select a.pode_gerenciar from ondrel_site.plugin_acessos a where a.perfil_id = p_perfil), false));
end $$;

create function public.plugins_revogar(p_perfil uuid)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform public.plugins_definir_acesso(p_perfil, false, false);
end $$;

create function public.plugins_ocultar(p_perfil uuid, p_oculto boolean)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  update ondrel_site.plugin_acessos set oculto = coalesce(p_oculto, false) where perfil_id = p_perfil;
end $$;
