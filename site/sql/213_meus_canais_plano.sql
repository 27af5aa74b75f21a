-- The readable channels of the caller, as before, in PL/pgSQL: a SQL function that cannot be
-- inlined (security definer) is parsed and planned again on every statement that calls it,
-- which cost a page of messages ~0.7 ms; PL/pgSQL keeps its statement's plan for the session.
create or replace function ondrel_site.meus_canais()
returns uuid[] language plpgsql stable security definer set search_path = '' as $$
declare
  eu constant uuid := auth.uid();
  r uuid[];
begin
  select coalesce(array_agg(x.id), '{}') into r from (
    select c.id from public.membros m
    join public.canais c on c.comunidade_id = m.comunidade_id
    where m.perfil_id = eu and ondrel_site.nivel_cargo(m.cargo) > 0
    union all
    select v.canal_id from public.conversas v where eu in (v.a, v.b)
    union all
    select g.canal_id from public.grupos g join public.grupo_membros gm on gm.grupo_id = g.id
    where gm.perfil_id = eu) x;
  return r;
end
$$;
