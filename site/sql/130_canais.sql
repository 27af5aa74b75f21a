-- Channels and rooms, direct conversations and groups, messages, reactions and read marks.
-- Every conversation is a channel: community channels ("texto", "voz") carry their community,
-- direct conversations ("dm") and groups ("grupo") have none; messages and read marks point
-- at channels alone.

create table public.rooms (
  slug text primary key check (char_length(slug) between 1 and 80 and slug not like 'lig-%'),
  nome text,
  criado_por uuid references people.profiles (id) on delete set null
);

create table public.canais (
  id uuid primary key default gen_random_uuid(),
  comunidade_id uuid references public.comunidades (id) on delete cascade,
  tipo text not null check (tipo in ('texto', 'voz', 'dm', 'grupo')),
  nome text not null default '' check (char_length(nome) <= 32),
  topico text check (char_length(topico) <= 1024),
  icone text check (char_length(icone) <= 16),
  categoria text check (char_length(categoria) <= 64),
  posicao integer,
  -- Unique so that a colliding room slug is refused instead of silently shared.
  sala_slug text unique references public.rooms (slug),
  criado_por uuid references people.profiles (id) on delete set null,
  criado_em timestamptz not null default now(),
  check ((comunidade_id is null) = (tipo in ('dm', 'grupo'))),
  check (tipo in ('dm', 'grupo') or char_length(nome) >= 1),
  unique (comunidade_id, nome)
);
create index canais_comunidade on public.canais (comunidade_id, posicao);

create table public.conversas (
  canal_id uuid primary key references public.canais (id) on delete cascade,
  a uuid not null references people.profiles (id) on delete cascade,
  b uuid not null references people.profiles (id) on delete cascade,
  check (a <> b)
);
create unique index conversas_par on public.conversas (least(a, b), greatest(a, b));
create index conversas_b on public.conversas (b);

create table public.grupos (
  id uuid primary key default gen_random_uuid(),
  canal_id uuid not null unique references public.canais (id) on delete cascade,
  nome text check (char_length(nome) <= 64),
  criado_em timestamptz not null default now(),
  criado_por uuid references people.profiles (id) on delete set null
);

create table public.grupo_membros (
  grupo_id uuid not null references public.grupos (id) on delete cascade,
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  primary key (grupo_id, perfil_id)
);
create index grupo_membros_perfil on public.grupo_membros (perfil_id);

create table public.mensagens (
  id uuid primary key default gen_random_uuid(),
  canal_id uuid not null references public.canais (id) on delete cascade,
  autor uuid not null references people.profiles (id) on delete cascade,
  conteudo text not null default '' check (char_length(conteudo) <= 2000),
  responde_a uuid references public.mensagens (id) on delete set null,
  mencoes uuid[] not null default '{}' check (cardinality(mencoes) <= 100),
  fixada boolean not null default false,
  editada_em timestamptz,
  criado_em timestamptz not null default now(),
  anexo_miniatura text check (char_length(anexo_miniatura) <= 300),
  anexo_completo text check (char_length(anexo_completo) <= 300),
  anexo_largura integer check (anexo_largura between 1 and 16384),
  anexo_altura integer check (anexo_altura between 1 and 16384),
  anexo_bytes bigint,
  anexo_expira_em timestamptz,
  check (btrim(conteudo) <> '' or anexo_completo is not null),
  check ((anexo_miniatura is null) = (anexo_completo is null))
);
create index mensagens_canal on public.mensagens (canal_id, criado_em);
create index mensagens_fixadas on public.mensagens (canal_id, criado_em) where fixada;
create index mensagens_anexos on public.mensagens (autor, criado_em) where anexo_completo is not null;

create table public.reacoes (
  mensagem_id uuid not null references public.mensagens (id) on delete cascade,
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  emoji text not null check (char_length(emoji) between 1 and 32),
  primary key (mensagem_id, perfil_id, emoji)
);

create table public.leituras (
  canal_id uuid not null references public.canais (id) on delete cascade,
  perfil_id uuid not null references people.profiles (id) on delete cascade,
  lido_em timestamptz not null default now(),
  primary key (canal_id, perfil_id)
);

-- Rights of the signed-in user on channels.

create function ondrel_site.no_grupo(p_grupo uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.grupo_membros gm where gm.grupo_id = p_grupo and gm.perfil_id = auth.uid())
$$;

create function ondrel_site.le_canal(p_canal uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.canais c
    where c.id = p_canal
      and case c.tipo
            when 'dm' then exists (select 1 from public.conversas v
                                   where v.canal_id = c.id and auth.uid() in (v.a, v.b))
            when 'grupo' then exists (select 1 from public.grupos g
                                      join public.grupo_membros gm on gm.grupo_id = g.id
                                      where g.canal_id = c.id and gm.perfil_id = auth.uid())
            else ondrel_site.nivel_em(c.comunidade_id) > 0
          end)
$$;

-- The user's role level in the channel's community; 0 in conversations and groups, where
-- everybody is a plain participant.
create function ondrel_site.nivel_no_canal(p_canal uuid)
returns integer language sql stable security definer set search_path = '' as $$
  select coalesce((select ondrel_site.nivel_em(c.comunidade_id) from public.canais c
                   where c.id = p_canal and c.comunidade_id is not null), 0)
$$;

create function ondrel_site.le_mensagem(p_mensagem uuid)
returns boolean language sql stable security definer set search_path = '' as $$
  select ondrel_site.le_canal((select m.canal_id from public.mensagens m where m.id = p_mensagem))
$$;

-- rooms

alter table public.rooms enable row level security;
create policy rooms_ler on public.rooms for select to authenticated
  using (criado_por = (select auth.uid())
         or exists (select 1 from public.canais c where c.sala_slug = slug and ondrel_site.nivel_em(c.comunidade_id) > 0));
create policy rooms_criar on public.rooms for insert to authenticated
  with check (criado_por = (select auth.uid()));
create policy rooms_remover on public.rooms for delete to authenticated
  using (criado_por = (select auth.uid())
         or exists (select 1 from public.canais c where c.sala_slug = slug and ondrel_site.nivel_em(c.comunidade_id) >= 3));
grant select, delete on public.rooms to authenticated;
grant insert (slug, nome, criado_por) on public.rooms to authenticated;

-- canais

alter table public.canais enable row level security;
create policy canais_ler on public.canais for select to authenticated
  using (case when comunidade_id is null then ondrel_site.le_canal(id) else ondrel_site.nivel_em(comunidade_id) > 0 end);
create policy canais_criar on public.canais for insert to authenticated
  with check (tipo in ('texto', 'voz') and criado_por = (select auth.uid()) and ondrel_site.nivel_em(comunidade_id) >= 3);
create policy canais_editar on public.canais for update to authenticated
  using (comunidade_id is not null and ondrel_site.nivel_em(comunidade_id) > 0)
  with check (ondrel_site.nivel_em(comunidade_id) >= 3);
create policy canais_excluir on public.canais for delete to authenticated
  using (comunidade_id is not null and ondrel_site.nivel_em(comunidade_id) > 0);

grant select, delete on public.canais to authenticated;
grant insert (comunidade_id, tipo, nome, topico, icone, categoria, posicao, sala_slug, criado_por)
  on public.canais to authenticated;
grant update (nome, topico, icone, categoria, posicao) on public.canais to authenticated;

create function ondrel_site.canal_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    if ondrel_site.pelo_cliente() and ondrel_site.nivel_em(old.comunidade_id) < 3 then
      perform ondrel_site.recusar('Você não tem permissão para excluir este canal.');
    end if;
    return old;
  end if;
  if ondrel_site.pelo_cliente() then
    new.criado_em := now();
  end if;
  -- Without a position a new channel goes after the others.
  if new.posicao is null and new.comunidade_id is not null then
    new.posicao := ondrel_site.proxima_posicao(new.comunidade_id);
  end if;
  return new;
end $$;
create trigger canais_antes before insert or delete on public.canais
  for each row execute function ondrel_site.canal_antes();

create function ondrel_site.proxima_posicao(p_comunidade uuid)
returns integer language sql stable security definer set search_path = '' as $$
  select coalesce(max(c.posicao) + 1, 0) from public.canais c where c.comunidade_id = p_comunidade
$$;

-- conversas, grupos: written by the direct-call and conversation procedures only.

alter table public.conversas enable row level security;
create policy conversas_ler on public.conversas for select to authenticated
  using ((select auth.uid()) in (a, b));
grant select on public.conversas to authenticated;

alter table public.grupos enable row level security;
create policy grupos_ler on public.grupos for select to authenticated using (ondrel_site.no_grupo(id));
grant select on public.grupos to authenticated;

alter table public.grupo_membros enable row level security;
create policy grupo_membros_ler on public.grupo_membros for select to authenticated
  using (ondrel_site.no_grupo(grupo_id));
grant select on public.grupo_membros to authenticated;

-- mensagens

alter table public.mensagens enable row level security;
create policy mensagens_ler on public.mensagens for select to authenticated using (ondrel_site.le_canal(canal_id));
create policy mensagens_enviar on public.mensagens for insert to authenticated
  with check (autor = (select auth.uid()) and ondrel_site.le_canal(canal_id));
create policy mensagens_mudar on public.mensagens for update to authenticated using (ondrel_site.le_canal(canal_id));
create policy mensagens_apagar on public.mensagens for delete to authenticated using (ondrel_site.le_canal(canal_id));

grant select, delete on public.mensagens to authenticated;
grant insert (canal_id, autor, conteudo, responde_a, mencoes, anexo_miniatura, anexo_completo, anexo_largura,
  anexo_altura) on public.mensagens to authenticated;
grant update (conteudo, mencoes, fixada) on public.mensagens to authenticated;

-- Size of an uploaded attachment object, null when it is not there (yet).
create function ondrel_site.tamanho_do_anexo(p_nome text)
returns bigint language plpgsql stable security definer set search_path = '' as $$
declare
  v bigint;
begin
  select coalesce((o.metadata ->> 'size')::bigint, 0) into v
  from storage.objects o where o.bucket_id = 'anexos' and o.name = p_nome;
  return v;
end $$;

create function ondrel_site.anexos_hoje(p_autor uuid)
returns bigint language sql stable security definer set search_path = '' as $$
  select count(*) from public.mensagens m
  where m.autor = p_autor and m.anexo_completo is not null and m.criado_em > now() - interval '1 day'
$$;

create function ondrel_site.mensagem_antes()
returns trigger language plpgsql set search_path = '' as $$
declare
  mini bigint;
  completo bigint;
begin
  if not ondrel_site.pelo_cliente() then
    return coalesce(new, old);
  end if;
  if tg_op = 'INSERT' then
    new.fixada := false;
    new.editada_em := null;
    new.criado_em := now();
    new.anexo_bytes := null;
    new.anexo_expira_em := null;
    if new.anexo_completo is not null then
      if ondrel_site.anexos_hoje(new.autor) >= ondrel_site.config_int('limite_anexos_dia', 50) then
        raise exception using errcode = 'PT429', message = 'Limite de imagens por dia atingido.',
          hint = 'limite_anexos';
      end if;
      -- Attachments live in the channel's own folder and must have been uploaded first.
      if new.anexo_miniatura not like new.canal_id::text || '/%' or new.anexo_completo not like new.canal_id::text || '/%' then
        perform ondrel_site.recusar('O anexo precisa estar na pasta do canal.');
      end if;
      mini := ondrel_site.tamanho_do_anexo(new.anexo_miniatura);
      completo := ondrel_site.tamanho_do_anexo(new.anexo_completo);
      if mini is null or completo is null then
        raise exception using errcode = 'PT400', message = 'A imagem não foi encontrada.', hint = 'anexo_ausente';
      end if;
      new.anexo_bytes := completo;
      new.anexo_expira_em := now() + make_interval(days => ondrel_site.config_int('anexo_validade_dias', 30));
    end if;
    return new;
  end if;
  if tg_op = 'DELETE' then
    if old.autor is distinct from auth.uid() and ondrel_site.nivel_no_canal(old.canal_id) < 2 then
      perform ondrel_site.recusar('Não foi possível apagar a mensagem.');
    end if;
    return old;
  end if;
  if new.conteudo is distinct from old.conteudo or new.mencoes is distinct from old.mencoes then
    if old.autor is distinct from auth.uid() then
      perform ondrel_site.recusar('Não foi possível editar a mensagem.');
    end if;
    if new.conteudo is distinct from old.conteudo then
      new.editada_em := now();
    end if;
  end if;
  if new.fixada is distinct from old.fixada and ondrel_site.nivel_no_canal(old.canal_id) < 2 then
    perform ondrel_site.recusar('Fixar mensagem é privilégio da moderação.');
  end if;
  return new;
end $$;
create trigger mensagens_antes before insert or update or delete on public.mensagens
  for each row execute function ondrel_site.mensagem_antes();

-- Experience: every message counts for the profile, community messages also for the member.
create function ondrel_site.mensagem_xp()
returns trigger language plpgsql security definer set search_path = '' as $$
declare
  ganho integer := ondrel_site.config_int('xp_por_mensagem', 10);
  comunidade uuid;
begin
  update people.profiles set xp = xp + ganho, mensagens_total = mensagens_total + 1 where id = new.autor;
  select c.comunidade_id into comunidade from public.canais c where c.id = new.canal_id;
  if comunidade is not null then
    update public.membros set xp = xp + ganho where comunidade_id = comunidade and perfil_id = new.autor;
  end if;
  return null;
end $$;
create trigger mensagens_xp after insert on public.mensagens
  for each row execute function ondrel_site.mensagem_xp();

-- reacoes

alter table public.reacoes enable row level security;
create policy reacoes_ler on public.reacoes for select to authenticated using (ondrel_site.le_mensagem(mensagem_id));
create policy reacoes_criar on public.reacoes for insert to authenticated
  with check (perfil_id = (select auth.uid()) and ondrel_site.le_mensagem(mensagem_id));
create policy reacoes_remover on public.reacoes for delete to authenticated using (perfil_id = (select auth.uid()));
grant select, delete on public.reacoes to authenticated;
grant insert (mensagem_id, perfil_id, emoji) on public.reacoes to authenticated;

-- leituras: an upsert needs select, insert and update on the user's own rows.

alter table public.leituras enable row level security;
create policy leituras_ler on public.leituras for select to authenticated using (perfil_id = (select auth.uid()));
create policy leituras_criar on public.leituras for insert to authenticated with check (perfil_id = (select auth.uid()));
create policy leituras_mudar on public.leituras for update to authenticated
  using (perfil_id = (select auth.uid())) with check (perfil_id = (select auth.uid()));
grant select, insert (canal_id, perfil_id, lido_em), update (canal_id, perfil_id, lido_em) on public.leituras to authenticated;

-- Unread counts compare message times with read times, so both come from the server's clock.
create function ondrel_site.leitura_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if ondrel_site.pelo_cliente() then
    new.perfil_id := auth.uid();
    new.lido_em := case when tg_op = 'UPDATE' then greatest(old.lido_em, now()) else now() end;
  end if;
  return new;
end $$;
create trigger leituras_antes before insert or update on public.leituras
  for each row execute function ondrel_site.leitura_antes();

-- Unread counts: messages of others after the user's read mark (in a community, after joining
-- when there is no mark); a mention is one of them naming the user.

-- Per channel of the user's communities (or of one of them).
create function ondrel_site.nao_lidos_nas_comunidades(p_comunidade uuid)
returns table (comunidade_id uuid, canal_id uuid, qtd bigint, mencao boolean)
language sql stable security definer set search_path = '' as $$
  select eu.comunidade_id, c.id, count(*), bool_or(eu.perfil_id = any (m.mencoes))
  from public.membros eu
  join public.canais c on c.comunidade_id = eu.comunidade_id
  left join public.leituras l on l.canal_id = c.id and l.perfil_id = eu.perfil_id
  join public.mensagens m on m.canal_id = c.id and m.criado_em > coalesce(l.lido_em, eu.entrou_em)
  where eu.perfil_id = auth.uid() and (p_comunidade is null or eu.comunidade_id = p_comunidade)
    and m.autor <> eu.perfil_id
  group by eu.comunidade_id, c.id
$$;

create function public.nao_lidos_do_canal(p_comunidade uuid)
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('canal_id', x.canal_id, 'qtd', x.qtd, 'mencao', x.mencao)), '[]')
  from ondrel_site.nao_lidos_nas_comunidades(p_comunidade) x
  where p_comunidade is not null
$$;

create function public.nao_lidos_por_comunidade()
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('comunidade_id', x.comunidade_id, 'qtd', x.qtd, 'mencao', x.mencao)), '[]')
  from (select n.comunidade_id, sum(n.qtd) as qtd, bool_or(n.mencao) as mencao
        from ondrel_site.nao_lidos_nas_comunidades(null) n group by n.comunidade_id) x
$$;

create function public.nao_lidos_das_conversas()
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('canal_id', x.canal_id, 'qtd', x.qtd)), '[]')
  from (select k.canal_id, count(*) as qtd
        from (select v.canal_id from public.conversas v where auth.uid() in (v.a, v.b)
              union all
              select g.canal_id from public.grupos g join public.grupo_membros gm on gm.grupo_id = g.id
              where gm.perfil_id = auth.uid()) k
        left join public.leituras l on l.canal_id = k.canal_id and l.perfil_id = auth.uid()
        join public.mensagens m on m.canal_id = k.canal_id and m.criado_em > coalesce(l.lido_em, '-infinity')
        where m.autor <> auth.uid()
        group by k.canal_id) x
$$;

create function public.abrir_conversa(p_outro uuid)
returns uuid language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  canal uuid;
begin
  if p_outro is null or p_outro = eu or not exists (select 1 from people.profiles p where p.id = p_outro) then
    raise exception using errcode = '23514', message = 'Conversa invalida';
  end if;
  -- Two people opening the conversation at once must end with one channel.
  perform pg_advisory_xact_lock(hashtextextended(least(eu, p_outro)::text || greatest(eu, p_outro)::text, 0));
  select v.canal_id into canal from public.conversas v
  where least(v.a, v.b) = least(eu, p_outro) and greatest(v.a, v.b) = greatest(eu, p_outro);
  if canal is null then
    insert into public.canais (tipo, criado_por) values ('dm', eu) returning id into canal;
    insert into public.conversas (canal_id, a, b) values (canal, eu, p_outro);
  end if;
  return canal;
end $$;

-- A deleted voice channel takes its room along (also when the whole community goes).
create function ondrel_site.canal_depois()
returns trigger language plpgsql security definer set search_path = '' as $$
begin
  if old.sala_slug is not null then
    delete from public.rooms r where r.slug = old.sala_slug;
  end if;
  return null;
end $$;
create trigger canais_depois after delete on public.canais
  for each row execute function ondrel_site.canal_depois();

-- A community with its owner, its two first channels and its pinned rules in one transaction,
-- so that a refusal at any step leaves nothing behind (a taken slug answers 23505 and the
-- caller retries with another).
create function public.criar_comunidade(p_slug text, p_nome text, p_descricao text, p_icone text, p_avatar_url text,
                                        p_cor text, p_regras text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  c public.comunidades;
  regras uuid;
  geral uuid;
  falha_regras text;
begin
  insert into public.comunidades (slug, nome, descricao, icone, avatar_url, cor, dono)
  values (p_slug, btrim(p_nome), nullif(btrim(coalesce(p_descricao, '')), ''), coalesce(p_icone, '🎮'), p_avatar_url,
          coalesce(p_cor, '#9B80EC'), eu)
  returning * into c;
  insert into public.canais (comunidade_id, tipo, nome, icone, categoria, posicao, criado_por)
  values (c.id, 'texto', 'regras', '📢', 'Informações', 0, eu) returning id into regras;
  insert into public.canais (comunidade_id, tipo, nome, icone, categoria, posicao, criado_por)
  values (c.id, 'texto', 'geral', '💬', 'Canais de texto', 0, eu) returning id into geral;
  -- The rules are a courtesy: a community whose rules cannot be posted is created all the same.
  begin
    insert into public.mensagens (canal_id, autor, conteudo, fixada)
    values (regras, eu, left(coalesce(nullif(btrim(coalesce(p_regras, '')), ''),
      E'📜 Regras da comunidade\n\n'
       '1. Respeite todo mundo: nada de assédio, ameaça, ódio ou discriminação.\n'
       '2. Nada de conteúdo ilegal ou que incite violência.\n'
       '3. Sem spam, flood de mensagens, propaganda não autorizada ou links maliciosos.\n'
       '4. Não compartilhe imagem, mensagem privada ou dado de outra pessoa sem o consentimento dela.\n'
       '5. Siga os Termos de Uso do Ondrel e as orientações da moderação.'), 2000), true);
  exception when others then
    falha_regras := sqlerrm;
  end;
  return to_jsonb(c) || jsonb_build_object('cargo', 'dono', 'falha_regras', falha_regras, 'canais',
    jsonb_build_array(jsonb_build_object('id', regras, 'nome', 'regras'), jsonb_build_object('id', geral, 'nome', 'geral')));
end $$;
