-- Direct calls between friends and in groups. Clients only read these tables; every change goes
-- through the procedures below, whose refusal messages the client translates word for word.

create table public.ligacoes (
  id uuid primary key default gen_random_uuid(),
  sala_slug text not null unique check (sala_slug like 'lig-%'),
  criada_por uuid references people.profiles (id) on delete set null,
  tipo text not null default 'voz' check (tipo in ('voz', 'video')),
  grupo_id uuid references public.grupos (id) on delete set null,
  criada_em timestamptz not null default now(),
  conectada_em timestamptz,
  encerrada_em timestamptz,
  motivo_fim text check (motivo_fim in ('desligou', 'cancelada', 'recusada', 'perdida'))
);

create table public.ligacao_participantes (
  ligacao_id uuid not null references public.ligacoes (id) on delete cascade,
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  estado text not null check (estado in ('chamando', 'dentro', 'recusado', 'perdido', 'ocupado', 'fora')),
  convidado_por uuid references people.profiles (id) on delete set null,
  chamado_em timestamptz not null default now(),
  tocou_em timestamptz,
  entrou_em timestamptz,
  saiu_em timestamptz,
  pulsou_em timestamptz,
  primary key (ligacao_id, perfil_id)
);
create index ligacao_participantes_ativos on public.ligacao_participantes (perfil_id)
  where estado in ('chamando', 'dentro');

create function ondrel_site.na_ligacao(p_ligacao uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.ligacao_participantes p where p.ligacao_id = p_ligacao and p.perfil_id = auth.uid())
$$;

alter table public.ligacoes enable row level security;
create policy ligacoes_ler on public.ligacoes for select to authenticated using (ondrel_site.na_ligacao(id));
grant select on public.ligacoes to authenticated;

alter table public.ligacao_participantes enable row level security;
create policy ligacao_participantes_ler on public.ligacao_participantes for select to authenticated
  using (ondrel_site.na_ligacao(ligacao_id));
grant select on public.ligacao_participantes to authenticated;

-- Seconds without a heartbeat (every 20 s) after which a participant counts as gone, and
-- without an answer after which a ringing invitation counts as missed.
create function ondrel_site.ligacao_prazo_s()
returns integer language sql stable as $$ select 60 $$;

-- Without the SFU a call is a mesh and holds four people.
create function ondrel_site.capacidade_ligacao()
returns integer language sql stable as $$
  select case when ondrel_site.config_bool('sfu_ativo', false) then 8 else 4 end
$$;

create function ondrel_site.recusar_lotada()
returns void language plpgsql as $$
begin
  raise exception using errcode = 'P0001', message = case ondrel_site.capacidade_ligacao()
    when 8 then 'A ligacao ja esta com oito pessoas' else 'A ligacao ja esta com quatro pessoas' end;
end $$;

create function ondrel_site.falha(p_mensagem text)
returns void language plpgsql as $$
begin
  raise exception using errcode = 'P0001', message = p_mensagem;
end $$;

-- In another running call with a recent heartbeat.
create function ondrel_site.ocupado(p_perfil uuid, p_ignorar uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.ligacao_participantes p join public.ligacoes l on l.id = p.ligacao_id
    where p.perfil_id = p_perfil and p.estado = 'dentro' and l.encerrada_em is null
      and p.ligacao_id is distinct from p_ignorar
      and coalesce(p.pulsou_em, p.entrou_em) > now() - make_interval(secs => ondrel_site.ligacao_prazo_s()))
$$;

create function ondrel_site.nova_ligacao(p_criador uuid, p_tipo text, p_grupo uuid)
returns public.ligacoes language plpgsql security definer set search_path = '' as $$
declare
  l public.ligacoes;
begin
  insert into public.ligacoes (sala_slug, criada_por, tipo, grupo_id)
  values ('lig-' || replace(gen_random_uuid()::text, '-', ''), p_criador, p_tipo, p_grupo)
  returning * into l;
  insert into public.ligacao_participantes (ligacao_id, perfil_id, estado, entrou_em, pulsou_em)
  values (l.id, p_criador, 'dentro', now(), now());
  return l;
end $$;

-- Ends the call once fewer than two people are in it or ringing; a call that never connected
-- ends with the reason of whoever ended it.
create function ondrel_site.encerrar_se_sozinha(p_ligacao uuid, p_motivo_sem_conexao text)
returns boolean language plpgsql security definer set search_path = '' as $$
declare
  dentro integer;
  tocando integer;
begin
  select count(*) filter (where p.estado = 'dentro'), count(*) filter (where p.estado = 'chamando')
    into dentro, tocando
  from public.ligacao_participantes p where p.ligacao_id = p_ligacao;
  if dentro > 0 and dentro + tocando >= 2 then
    return false;
  end if;
  update public.ligacoes l
  set encerrada_em = now(),
      motivo_fim = case when l.conectada_em is not null then 'desligou' else p_motivo_sem_conexao end
  where l.id = p_ligacao and l.encerrada_em is null;
  update public.ligacao_participantes p
  set estado = case p.estado when 'chamando' then 'perdido' else 'fora' end, saiu_em = coalesce(p.saiu_em, now())
  where p.ligacao_id = p_ligacao and p.estado in ('chamando', 'dentro');
  return true;
end $$;

-- The running call, locked; refuses unknown and ended calls.
create function ondrel_site.ligacao_em_curso(p_ligacao uuid)
returns public.ligacoes language plpgsql security definer set search_path = '' as $$
declare
  l public.ligacoes;
begin
  select * into l from public.ligacoes where id = p_ligacao for update;
  if l.id is null then
    perform ondrel_site.falha('Ligacao invalida');
  end if;
  if l.encerrada_em is not null then
    perform ondrel_site.falha('Esta ligacao ja terminou');
  end if;
  return l;
end $$;

create function public.iniciar_ligacao(p_outro uuid, p_tipo text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.ligacoes;
begin
  if p_outro is null or p_outro = eu or not exists (select 1 from people.profiles p where p.id = p_outro) then
    perform ondrel_site.falha('Ligacao invalida');
  end if;
  if not ondrel_site.sao_amigos(eu, p_outro) then
    perform ondrel_site.recusar('So da para ligar para quem e seu amigo');
  end if;
  if ondrel_site.ocupado(p_outro, null) then
    perform ondrel_site.falha('Usuario ocupado');
  end if;
  l := ondrel_site.nova_ligacao(eu, case when p_tipo = 'video' then 'video' else 'voz' end, null);
  insert into public.ligacao_participantes (ligacao_id, perfil_id, estado, convidado_por)
  values (l.id, p_outro, 'chamando', eu);
  return jsonb_build_object('id', l.id, 'sala_slug', l.sala_slug, 'tipo', l.tipo);
end $$;

create function public.iniciar_ligacao_grupo(p_grupo uuid)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.ligacoes;
  total integer;
begin
  if not exists (select 1 from public.grupo_membros gm where gm.grupo_id = p_grupo and gm.perfil_id = eu) then
    perform ondrel_site.recusar('Voce nao esta neste grupo');
  end if;
  select count(*) into total from public.grupo_membros gm where gm.grupo_id = p_grupo;
  if total > ondrel_site.capacidade_ligacao() then
    if ondrel_site.capacidade_ligacao() = 8 then
      perform ondrel_site.falha('O grupo ja esta com oito pessoas');
    end if;
    perform ondrel_site.recusar_lotada();
  end if;
  l := ondrel_site.nova_ligacao(eu, 'voz', p_grupo);
  insert into public.ligacao_participantes (ligacao_id, perfil_id, estado, convidado_por)
  select l.id, gm.perfil_id, 'chamando', eu from public.grupo_membros gm
  where gm.grupo_id = p_grupo and gm.perfil_id <> eu;
  return jsonb_build_object('id', l.id, 'sala_slug', l.sala_slug, 'tipo', l.tipo);
end $$;

-- Groups whose members are exactly the given people.
create function ondrel_site.grupos_com(p_pessoas uuid[], p_exceto uuid)
returns table (grupo_id uuid, nome text) language sql stable security definer set search_path = '' as $$
  select g.id, g.nome from public.grupos g
  where g.id is distinct from p_exceto
    and g.id in (select gm.grupo_id from public.grupo_membros gm where gm.perfil_id = p_pessoas[1])
    and (select array_agg(gm.perfil_id order by gm.perfil_id) from public.grupo_membros gm where gm.grupo_id = g.id)
        = (select array_agg(distinct x order by x) from unnest(p_pessoas) x)
  order by g.criado_em
$$;

create function public.convidar_para_ligacao(p_ligacao uuid, p_perfil uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.ligacoes;
  pessoas uuid[];
  iguais jsonb;
  canal uuid;
begin
  l := ondrel_site.ligacao_em_curso(p_ligacao);
  if not exists (select 1 from public.ligacao_participantes p
                 where p.ligacao_id = l.id and p.perfil_id = eu and p.estado = 'dentro') then
    perform ondrel_site.recusar('So quem esta na ligacao pode chamar alguem');
  end if;
  if p_perfil is null or p_perfil = eu or not exists (select 1 from people.profiles p where p.id = p_perfil) then
    perform ondrel_site.falha('Convite invalido');
  end if;
  if exists (select 1 from public.ligacao_participantes p
             where p.ligacao_id = l.id and p.perfil_id = p_perfil and p.estado in ('chamando', 'dentro')) then
    return;
  end if;
  if not ondrel_site.sao_amigos(eu, p_perfil) then
    perform ondrel_site.recusar(case when l.grupo_id is null then 'So da para chamar quem e seu amigo'
                                     else 'So da para adicionar quem e seu amigo' end);
  end if;
  if (select count(*) from public.ligacao_participantes p
      where p.ligacao_id = l.id and p.estado in ('chamando', 'dentro')) >= ondrel_site.capacidade_ligacao() then
    perform ondrel_site.recusar_lotada();
  end if;

  -- A call of three or more is a group; at most two groups may have the same people.
  if l.grupo_id is not null then
    select array_agg(gm.perfil_id) || p_perfil into pessoas from public.grupo_membros gm where gm.grupo_id = l.grupo_id;
  else
    select array_agg(p.perfil_id) || p_perfil into pessoas from public.ligacao_participantes p
    where p.ligacao_id = l.id and p.estado in ('chamando', 'dentro');
  end if;
  if cardinality(pessoas) >= 3 then
    select jsonb_agg(jsonb_build_object('grupo_id', g.grupo_id, 'nome', g.nome)) into iguais
    from ondrel_site.grupos_com(pessoas, l.grupo_id) g;
    if jsonb_array_length(coalesce(iguais, '[]')) >= 2 then
      raise exception using errcode = 'PT409', message = 'Ja existem 2 grupos com essas pessoas',
        detail = iguais::text;
    end if;
    if l.grupo_id is null then
      insert into public.canais (tipo, criado_por) values ('grupo', eu) returning id into canal;
      insert into public.grupos (canal_id, criado_por) values (canal, eu) returning id into l.grupo_id;
      insert into public.grupo_membros (grupo_id, perfil_id)
      select distinct l.grupo_id, x from unnest(pessoas) x;
      update public.ligacoes set grupo_id = l.grupo_id where id = l.id;
    else
      insert into public.grupo_membros (grupo_id, perfil_id) values (l.grupo_id, p_perfil) on conflict do nothing;
    end if;
  end if;

  insert into public.ligacao_participantes (ligacao_id, perfil_id, estado, convidado_por)
  values (l.id, p_perfil, 'chamando', eu)
  on conflict (ligacao_id, perfil_id) do update
    set estado = 'chamando', convidado_por = eu, chamado_em = now(), tocou_em = null, entrou_em = null,
        saiu_em = null, pulsou_em = null;
end $$;

create function public.responder_ligacao(p_ligacao uuid, p_aceitar boolean, p_motivo text default 'recusado')
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.ligacoes;
  meu text;
begin
  select p.estado into meu from public.ligacao_participantes p where p.ligacao_id = p_ligacao and p.perfil_id = eu;
  if meu is null then
    perform ondrel_site.recusar('Voce nao foi chamado para esta ligacao');
  end if;
  l := ondrel_site.ligacao_em_curso(p_ligacao);
  if coalesce(p_aceitar, false) then
    update public.ligacao_participantes
    set estado = 'dentro', entrou_em = coalesce(entrou_em, now()), saiu_em = null, pulsou_em = now()
    where ligacao_id = l.id and perfil_id = eu;
    update public.ligacoes set conectada_em = now()
    where id = l.id and conectada_em is null
      and (select count(*) from public.ligacao_participantes p where p.ligacao_id = l.id and p.estado = 'dentro') >= 2;
    return;
  end if;
  update public.ligacao_participantes
  set estado = case when meu = 'dentro' then 'fora'
                    when p_motivo in ('recusado', 'perdido', 'ocupado') then p_motivo else 'recusado' end,
      saiu_em = now()
  where ligacao_id = l.id and perfil_id = eu;
  perform ondrel_site.encerrar_se_sozinha(l.id, case when p_motivo = 'perdido' then 'perdida' else 'recusada' end);
end $$;

create function public.marcar_tocando(p_ligacao uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
begin
  update public.ligacao_participantes set tocou_em = coalesce(tocou_em, now())
  where ligacao_id = p_ligacao and perfil_id = eu and estado = 'chamando';
  if not found and not exists (select 1 from public.ligacao_participantes p
                               where p.ligacao_id = p_ligacao and p.perfil_id = eu) then
    perform ondrel_site.recusar('Voce nao foi chamado para esta ligacao');
  end if;
end $$;

create function ondrel_site.sair(p_ligacao uuid, p_perfil uuid)
returns void language plpgsql security definer set search_path = '' as $$
begin
  if not exists (select 1 from public.ligacao_participantes p where p.ligacao_id = p_ligacao and p.perfil_id = p_perfil) then
    perform ondrel_site.recusar('Voce nao esta nesta ligacao');
  end if;
  update public.ligacao_participantes
  set estado = case estado when 'chamando' then 'recusado' else 'fora' end, saiu_em = now()
  where ligacao_id = p_ligacao and perfil_id = p_perfil and estado in ('chamando', 'dentro');
  perform ondrel_site.encerrar_se_sozinha(p_ligacao, 'cancelada');
end $$;

-- The caller gives up before anyone answered: the call is over for everybody.
create function public.cancelar_ligacao(p_ligacao uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.ligacoes;
begin
  select * into l from public.ligacoes where id = p_ligacao for update;
  if l.id is null or l.encerrada_em is not null then
    return;
  end if;
  if l.conectada_em is not null then
    perform ondrel_site.sair(l.id, eu);
    return;
  end if;
  if not exists (select 1 from public.ligacao_participantes p where p.ligacao_id = l.id and p.perfil_id = eu) then
    perform ondrel_site.recusar('Voce nao esta nesta ligacao');
  end if;
  update public.ligacao_participantes set estado = 'fora', saiu_em = now()
  where ligacao_id = l.id and perfil_id = eu and estado in ('chamando', 'dentro');
  update public.ligacao_participantes set estado = 'perdido', saiu_em = now()
  where ligacao_id = l.id and estado = 'chamando';
  perform ondrel_site.encerrar_se_sozinha(l.id, 'cancelada');
end $$;

create function public.sair_da_ligacao(p_ligacao uuid)
returns void language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
begin
  perform 1 from public.ligacoes where id = p_ligacao and encerrada_em is null for update;
  if found then
    perform ondrel_site.sair(p_ligacao, eu);
  end if;
end $$;

-- Heartbeat: answers the server's clock, or null once the caller is no longer in a running
-- call. It also retires the people of the call who stopped beating or never answered.
create function public.pulsar_ligacao(p_ligacao uuid)
returns text language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  limite timestamptz := now() - make_interval(secs => ondrel_site.ligacao_prazo_s());
begin
  perform 1 from public.ligacoes where id = p_ligacao and encerrada_em is null for update;
  if not found then
    return null;
  end if;
  update public.ligacao_participantes set pulsou_em = now()
  where ligacao_id = p_ligacao and perfil_id = eu and estado = 'dentro';
  if not found then
    return null;
  end if;
  update public.ligacao_participantes
  set estado = case estado when 'chamando' then 'perdido' else 'fora' end, saiu_em = now()
  where ligacao_id = p_ligacao and perfil_id <> eu
    and (estado = 'dentro' and coalesce(pulsou_em, entrou_em) < limite
         or estado = 'chamando' and chamado_em < limite);
  if found and ondrel_site.encerrar_se_sozinha(p_ligacao, 'perdida') then
    return null;
  end if;
  return to_jsonb(now()) #>> '{}';
end $$;

-- Whether the caller is in another call; nobody learns it of anyone else.
create function public.esta_em_ligacao(p_perfil uuid, p_ignorar uuid)
returns boolean language plpgsql stable security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
begin
  if p_perfil is distinct from eu then
    return false;
  end if;
  return ondrel_site.ocupado(p_perfil, p_ignorar);
end $$;

-- For the site's "/ligacao/sair": the user closed the application during a call.
create function public.sair_ao_fechar(p_ligacao uuid, p_perdida boolean)
returns void language plpgsql security definer set search_path = '' as $$
begin
  if coalesce(p_perdida, false) then
    perform public.responder_ligacao(p_ligacao, false, 'perdido');
  else
    perform public.sair_da_ligacao(p_ligacao);
  end if;
end $$;
