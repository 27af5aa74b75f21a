-- Many subscribers at once: `perfil_id = any(p_pessoas)` compares each reader of the channel with
-- every subscriber (a generic plan cannot hash the array), which grows as their product. Past a
-- few subscribers they are matched by hash against the channel's readers instead. PL/pgSQL keeps
-- both plans for the session; a plain SQL function would plan its body on every call.
create or replace function realtime.leem_canal(p_canal uuid, p_pessoas uuid[])
returns boolean[] language plpgsql stable security definer
set search_path = '' set plan_cache_mode = force_generic_plan as $$
declare
  r boolean[];
begin
  if coalesce(pg_catalog.cardinality(p_pessoas), 0) <= 32 then
    select coalesce(array_agg(l.perfil_id is not null order by s.i), '{}') into r
    from unnest(p_pessoas) with ordinality s(p, i)
    left join (select distinct l.perfil_id from ondrel_site.leitores_canais l
               where l.canal_id = p_canal and l.perfil_id = any(p_pessoas)) l on l.perfil_id = s.p;
  else
    select coalesce(array_agg(l.perfil_id is not null order by s.i), '{}') into r
    from unnest(p_pessoas) with ordinality s(p, i)
    left join (select distinct l.perfil_id from ondrel_site.leitores_canais l
               join (select distinct q.p from unnest(p_pessoas) q(p)) q on q.p = l.perfil_id
               where l.canal_id = p_canal) l on l.perfil_id = s.p;
  end if;
  return r;
end
$$;
