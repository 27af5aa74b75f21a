-- The channel order of a community in one transaction: every row takes its place or none does.
-- Runs with the caller's rights, so the update rule (administrators and the owner) applies to
-- each row; a channel of another community, a repeated one or an unknown id undoes it all.
create or replace function public.reordenar_canais(p_comunidade uuid, p_canais jsonb)
returns void language plpgsql security invoker set search_path = '' as $$
declare
  item record;
  n integer;
begin
  if jsonb_typeof(p_canais) is distinct from 'array' then
    raise exception 'lista de canais invalida' using errcode = '22023';
  end if;
  if (select count(distinct e->>'id') from jsonb_array_elements(p_canais) e) <> jsonb_array_length(p_canais) then
    raise exception 'canal repetido' using errcode = '22023';
  end if;
  for item in select e.value as v, e.ordinality - 1 as i from jsonb_array_elements(p_canais) with ordinality e loop
    update public.canais set posicao = item.i, categoria = item.v->>'categoria'
     where id = (item.v->>'id')::uuid and comunidade_id = p_comunidade;
    get diagnostics n = row_count;
    if n <> 1 then
      raise exception 'canal fora da comunidade' using errcode = '42501';
    end if;
  end loop;
end $$;
revoke all on function public.reordenar_canais(uuid, jsonb) from public;
grant execute on function public.reordenar_canais(uuid, jsonb) to authenticated;
