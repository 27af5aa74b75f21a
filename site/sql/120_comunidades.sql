-- Communities, members with their roles, direct invitations and invitation links.

create function ondrel_site.nivel_cargo(p_cargo text)
returns integer language sql immutable as $$
  select case p_cargo when 'dono' then 4 when 'admin' then 3 when 'moderador' then 2 when 'membro' then 1 else 0 end
$$;

create table public.comunidades (
  id uuid primary key default gen_random_uuid(),
  slug text not null unique check (char_length(slug) between 1 and 64),
  nome text not null check (nome = btrim(nome) and char_length(nome) between 1 and 40),
  descricao text check (char_length(descricao) <= 190),
  icone text not null default '🎮' check (char_length(icone) <= 16),
  avatar_url text check (char_length(avatar_url) <= 1000),
  cor text not null default '#9B80EC' check (cor ~ '^#[0-9a-fA-F]{6}$'),
  dono uuid not null references people.profiles (id),
  criado_em timestamptz not null default now(),
  entrada text not null default 'convite' check (entrada in ('aberta', 'convite'))
);
create index comunidades_dono on public.comunidades (dono);

create table public.membros (
  comunidade_id uuid not null references public.comunidades (id) on delete cascade,
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  cargo text not null default 'membro' check (cargo in ('dono', 'admin', 'moderador', 'membro')),
  xp integer not null default 0,
  entrou_em timestamptz not null default now(),
  primary key (comunidade_id, perfil_id)
);
create index membros_perfil on public.membros (perfil_id);

create table public.convites (
  id uuid primary key default gen_random_uuid(),
  comunidade_id uuid not null references public.comunidades (id) on delete cascade,
  de uuid not null references people.profiles (id) on delete cascade,
  para uuid not null references people.profiles (id) on delete cascade,
  status text not null default 'pendente' check (status in ('pendente', 'aceito', 'recusado')),
  criado_em timestamptz not null default now()
);
create unique index convites_um_pendente on public.convites (comunidade_id, para) where status = 'pendente';
create index convites_para on public.convites (para) where status = 'pendente';

create table public.convites_link (
  id uuid primary key default gen_random_uuid(),
  comunidade_id uuid not null references public.comunidades (id) on delete cascade,
  codigo text not null unique,
  criado_por uuid references people.profiles (id) on delete set null,
  criado_em timestamptz not null default now(),
  expira_em timestamptz,
  usos_max integer check (usos_max > 0),
  usos integer not null default 0,
  revogado boolean not null default false
);
create index convites_link_comunidade on public.convites_link (comunidade_id);

-- Rights of the signed-in user; security definer so that policies of one table can look at
-- another without recursing through its policies.
create function ondrel_site.nivel_em(p_comunidade uuid)
returns integer language sql stable security definer set search_path = '' as $$
  select coalesce((select ondrel_site.nivel_cargo(m.cargo) from public.membros m
                   where m.comunidade_id = p_comunidade and m.perfil_id = auth.uid()), 0)
$$;

create function ondrel_site.convidado_para(p_comunidade uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.convites c
                 where c.comunidade_id = p_comunidade and c.para = auth.uid() and c.status = 'pendente')
$$;

-- A closed community is invisible to outsiders, except to its owner (the insert asks the row
-- back before the owner's membership exists) and to someone it has invited.
create function ondrel_site.ve_comunidade(p_comunidade uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.comunidades c where c.id = p_comunidade
                 and (c.entrada = 'aberta' or c.dono = auth.uid()))
         or ondrel_site.nivel_em(p_comunidade) > 0
         or ondrel_site.convidado_para(p_comunidade)
$$;

create function ondrel_site.membro(p_comunidade uuid, p_perfil uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.membros m where m.comunidade_id = p_comunidade and m.perfil_id = p_perfil)
$$;

-- comunidades

alter table public.comunidades enable row level security;
create policy comunidades_ler on public.comunidades for select to authenticated
  using (entrada = 'aberta' or dono = (select auth.uid()) or ondrel_site.nivel_em(id) > 0
         or ondrel_site.convidado_para(id));
create policy comunidades_criar on public.comunidades for insert to authenticated
  with check (dono = (select auth.uid()));
create policy comunidades_editar on public.comunidades for update to authenticated
  using (ondrel_site.ve_comunidade(id)) with check (ondrel_site.nivel_em(id) >= 3);
create policy comunidades_excluir on public.comunidades for delete to authenticated
  using (ondrel_site.ve_comunidade(id));

grant select, delete on public.comunidades to authenticated;
grant insert (slug, nome, descricao, icone, avatar_url, cor, dono, entrada) on public.comunidades to authenticated;
-- The owner changes only through transferir_comunidade.
grant update (nome, descricao, icone, avatar_url, cor, entrada) on public.comunidades to authenticated;

create function ondrel_site.comunidade_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if not ondrel_site.pelo_cliente() then
    return coalesce(new, old);
  end if;
  if tg_op = 'INSERT' then
    new.criado_em := now();
    return new;
  end if;
  if old.dono is distinct from auth.uid() then
    perform ondrel_site.recusar('Só o dono pode excluir a comunidade.');
  end if;
  return old;
end $$;
create trigger comunidades_antes before insert or delete on public.comunidades
  for each row execute function ondrel_site.comunidade_antes();

-- The creator becomes its owner in the same statement, so the community is never without one.
create function ondrel_site.comunidade_dono()
returns trigger language plpgsql security definer set search_path = '' as $$
begin
  insert into public.membros (comunidade_id, perfil_id, cargo) values (new.id, new.dono, 'dono');
  return null;
end $$;
create trigger comunidades_dono after insert on public.comunidades
  for each row execute function ondrel_site.comunidade_dono();

-- membros

alter table public.membros enable row level security;
create policy membros_ler on public.membros for select to authenticated
  using (ondrel_site.ve_comunidade(comunidade_id));
create policy membros_entrar on public.membros for insert to authenticated
  with check (perfil_id = (select auth.uid()));
create policy membros_cargo on public.membros for update to authenticated
  using (ondrel_site.ve_comunidade(comunidade_id));
create policy membros_sair on public.membros for delete to authenticated
  using (ondrel_site.ve_comunidade(comunidade_id));

grant select, delete on public.membros to authenticated;
grant insert (comunidade_id, perfil_id, cargo) on public.membros to authenticated;
grant update (cargo) on public.membros to authenticated;

create function ondrel_site.pode_entrar(p_comunidade uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.comunidades c where c.id = p_comunidade and c.entrada = 'aberta')
         or ondrel_site.convidado_para(p_comunidade)
$$;

create function ondrel_site.membro_antes()
returns trigger language plpgsql set search_path = '' as $$
declare
  meu integer;
begin
  if not ondrel_site.pelo_cliente() then
    return coalesce(new, old);
  end if;
  if tg_op = 'INSERT' then
    -- One joins only oneself, and only as a plain member.
    new.perfil_id := auth.uid();
    new.cargo := 'membro';
    new.xp := 0;
    new.entrou_em := now();
    -- A repeated join goes on to the key's 23505, which the client counts as success.
    if not ondrel_site.membro(new.comunidade_id, new.perfil_id) and not ondrel_site.pode_entrar(new.comunidade_id) then
      perform ondrel_site.recusar('Não foi possível entrar na comunidade.');
    end if;
    return new;
  end if;
  meu := ondrel_site.nivel_em(old.comunidade_id);
  if tg_op = 'DELETE' then
    if old.perfil_id = auth.uid() then
      if old.cargo = 'dono' then
        perform ondrel_site.recusar('O dono não pode sair da própria comunidade.');
      end if;
    elsif meu < 2 or ondrel_site.nivel_cargo(old.cargo) >= meu then
      perform ondrel_site.recusar('Você não pode remover essa pessoa.');
    end if;
    return old;
  end if;
  -- Only someone above both the old and the new role changes it; nobody hands out "dono".
  if new.cargo is distinct from old.cargo and (old.perfil_id = auth.uid() or meu < 3
      or ondrel_site.nivel_cargo(old.cargo) >= meu or ondrel_site.nivel_cargo(new.cargo) >= meu) then
    perform ondrel_site.recusar('Você não pode alterar o cargo dessa pessoa.');
  end if;
  return new;
end $$;
create trigger membros_antes before insert or update or delete on public.membros
  for each row execute function ondrel_site.membro_antes();

-- convites

alter table public.convites enable row level security;
create policy convites_ler on public.convites for select to authenticated
  using (para = (select auth.uid()) or ondrel_site.nivel_em(comunidade_id) > 0);
create policy convites_criar on public.convites for insert to authenticated
  with check (de = (select auth.uid()) and ondrel_site.nivel_em(comunidade_id) > 0
              and not ondrel_site.membro(comunidade_id, para));
create policy convites_responder on public.convites for update to authenticated
  using (para = (select auth.uid()) or ondrel_site.nivel_em(comunidade_id) > 0);
create policy convites_cancelar on public.convites for delete to authenticated
  using (para = (select auth.uid()) or ondrel_site.nivel_em(comunidade_id) > 0);

grant select, delete on public.convites to authenticated;
grant insert (comunidade_id, de, para, status) on public.convites to authenticated;
grant update (status) on public.convites to authenticated;

create function ondrel_site.convite_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if not ondrel_site.pelo_cliente() then
    return coalesce(new, old);
  end if;
  if tg_op = 'INSERT' then
    -- The inviter is whoever invites, whatever the client sent.
    new.de := auth.uid();
    new.status := 'pendente';
    new.criado_em := now();
    return new;
  end if;
  if tg_op = 'UPDATE' then
    if old.para is distinct from auth.uid() or old.status <> 'pendente' or new.status not in ('aceito', 'recusado') then
      perform ondrel_site.recusar('Não foi possível responder ao convite.');
    end if;
    return new;
  end if;
  -- Withdrawn by whoever sent it or by the community's administration.
  if old.de is distinct from auth.uid() and ondrel_site.nivel_em(old.comunidade_id) < 3 then
    perform ondrel_site.recusar('Não foi possível cancelar o convite.');
  end if;
  return old;
end $$;
create trigger convites_antes before insert or update or delete on public.convites
  for each row execute function ondrel_site.convite_antes();

-- convites_link: written only by the procedures below.

alter table public.convites_link enable row level security;
create policy convites_link_ler on public.convites_link for select to authenticated
  using (ondrel_site.nivel_em(comunidade_id) >= 3);
grant select on public.convites_link to authenticated;

create function public.transferir_comunidade(p_comunidade uuid, p_novo_dono uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
begin
  perform 1 from public.comunidades c where c.id = p_comunidade and c.dono = eu for update;
  if not found then
    perform ondrel_site.recusar('Só o dono pode transferir a comunidade.');
  end if;
  if p_novo_dono is null or p_novo_dono = eu or not ondrel_site.membro(p_comunidade, p_novo_dono) then
    raise exception using errcode = '23514', message = 'O novo dono precisa ser membro da comunidade.';
  end if;
  update public.comunidades set dono = p_novo_dono where id = p_comunidade;
  update public.membros set cargo = 'dono' where comunidade_id = p_comunidade and perfil_id = p_novo_dono;
  update public.membros set cargo = 'admin' where comunidade_id = p_comunidade and perfil_id = eu;
end $$;

create function public.gerar_convite_link(p_comunidade uuid, p_expira_horas integer, p_usos_max integer)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  linha public.convites_link;
begin
  if ondrel_site.nivel_em(p_comunidade) < 3 then
    perform ondrel_site.recusar('Só a administração cria links de convite.');
  end if;
  if p_expira_horas is not null and p_expira_horas not between 1 and 8760
     or p_usos_max is not null and p_usos_max not between 1 and 10000 then
    raise exception using errcode = '23514', message = 'Validade ou limite de usos inválido.';
  end if;
  insert into public.convites_link (comunidade_id, codigo, criado_por, expira_em, usos_max)
  values (p_comunidade, ondrel_site.codigo_aleatorio(10), eu,
          now() + make_interval(hours => p_expira_horas), p_usos_max)
  returning * into linha;
  return to_jsonb(linha);
end $$;

create function public.revogar_convite_link(p_id uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  comunidade uuid;
begin
  perform ondrel_site.eu();
  select l.comunidade_id into comunidade from public.convites_link l where l.id = p_id;
  if comunidade is null or ondrel_site.nivel_em(comunidade) < 3 then
    perform ondrel_site.recusar('Não foi possível revogar o link.');
  end if;
  update public.convites_link set revogado = true where id = p_id;
end $$;

-- Used by the site's join page ("/entrar.html?c="): joins the signed-in user through a link and
-- answers the community's id.
create function public.entrar_por_convite_link(p_codigo text)
returns uuid language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.convites_link;
begin
  select * into l from public.convites_link where codigo = p_codigo for update;
  if l.id is null or l.revogado or l.expira_em <= now() or l.usos >= l.usos_max then
    raise exception using errcode = 'PT410', message = 'Esse convite não vale mais.';
  end if;
  insert into public.membros (comunidade_id, perfil_id) values (l.comunidade_id, eu) on conflict do nothing;
  if found then
    update public.convites_link set usos = usos + 1 where id = l.id;
  end if;
  return l.comunidade_id;
end $$;
