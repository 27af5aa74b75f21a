-- Joining through an invitation link: one refusal per reason, the codes of deleted communities
-- remembered so their links say so, and what the join page may show of a live link.

-- Link rows go only with their community (nothing else deletes them), so a deleted row's code
-- names a community that was deleted.
create table ondrel_site.codigos_extintos (
  codigo text primary key,
  extinto_em timestamptz not null default now()
);

create function ondrel_site.link_extinto()
returns trigger language plpgsql security definer set search_path = '' as $$
begin
  insert into ondrel_site.codigos_extintos (codigo) values (old.codigo) on conflict do nothing;
  return null;
end $$;
create trigger convites_link_extinto after delete on public.convites_link
  for each row execute function ondrel_site.link_extinto();

-- Why a code does not lead anywhere now, or null while it does.
create function ondrel_site.motivo_convite(l public.convites_link, p_codigo text)
returns text language sql stable security definer set search_path = '' as $$
  select case
    when l.id is null and exists (select 1 from ondrel_site.codigos_extintos e where e.codigo = p_codigo) then 'excluida'
    when l.id is null then 'inexistente'
    when l.revogado then 'revogado'
    when l.expira_em <= now() then 'expirado'
    when l.usos >= l.usos_max then 'esgotado'
  end
$$;

create or replace function public.entrar_por_convite_link(p_codigo text)
returns uuid language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  l public.convites_link;
  motivo text;
begin
  select * into l from public.convites_link where codigo = p_codigo for update;
  -- Someone already in is taken there by any link of the community, live or not, and keeps
  -- their role: nothing is used up.
  if l.id is not null and ondrel_site.membro(l.comunidade_id, eu) then
    return l.comunidade_id;
  end if;
  motivo := ondrel_site.motivo_convite(l, p_codigo);
  if motivo is not null then
    raise exception using errcode = 'PT410', detail = motivo, message = case motivo
      when 'excluida' then 'A comunidade desse convite foi excluída.'
      when 'revogado' then 'Esse convite foi revogado.'
      when 'expirado' then 'Esse convite expirou.'
      when 'esgotado' then 'Esse convite já atingiu o limite de usos.'
      else 'Esse convite não existe. Confira se o link veio inteiro.' end;
  end if;
  insert into public.membros (comunidade_id, perfil_id) values (l.comunidade_id, eu) on conflict do nothing;
  if found then
    update public.convites_link set usos = usos + 1 where id = l.id;
  end if;
  return l.comunidade_id;
end $$;

-- For the join page, asked by anyone who holds the code: the community's name and emoji while
-- the link leads there, null otherwise (nothing tells a dead code from an unknown one).
create function public.convite_publico(p_codigo text)
returns jsonb language sql stable security definer set search_path = '' as $$
  select jsonb_build_object('nome', c.nome, 'icone', c.icone)
  from public.convites_link l join public.comunidades c on c.id = l.comunidade_id
  where l.codigo = p_codigo and ondrel_site.motivo_convite(l, p_codigo) is null
$$;

-- Codes are bearer secrets: twelve characters of the 57 give about 68 random bits.
create or replace function public.gerar_convite_link(p_comunidade uuid, p_expira_horas integer, p_usos_max integer)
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
  values (p_comunidade, ondrel_site.codigo_aleatorio(12), eu,
          now() + make_interval(hours => p_expira_horas), p_usos_max)
  returning * into linha;
  return to_jsonb(linha);
end $$;
