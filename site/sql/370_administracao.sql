-- The platform administrators' settings: the nickname search over every profile, and the
-- waiting-list decisions that must not overwrite an earlier one.

-- Profiles whose nickname starts with the text, without regard to case, in nickname order: at
-- most 30. The text is compared as text, never as a pattern.
create function public.admin_buscar_perfis(p_prefixo text)
returns jsonb language plpgsql stable security definer set search_path = '' as $$
declare
  v text := lower(btrim(coalesce(p_prefixo, '')));
begin
  perform ondrel_site.exigir_admin();
  if v = '' or char_length(v) > 40 then
    return '[]'::jsonb;
  end if;
  return (select coalesce(jsonb_agg(to_jsonb(x) - 'chave' order by x.chave, x.id), '[]')
          from (select p.id, p.apelido, p.nome_exibido, p.avatar_url, p.banner_url, p.moldura,
                       lower(p.apelido) collate "C" as chave
                from people.profiles p
                where left(lower(p.apelido), char_length(v)) = v
                order by lower(p.apelido) collate "C", p.id
                limit 30) x);
end $$;
revoke execute on function public.admin_buscar_perfis(text) from public, anon;
grant execute on function public.admin_buscar_perfis(text) to authenticated;

-- A decision applies only from the states it names. An approval that finds the request already
-- approved (another administrator, a second press) keeps the first one's record and says so.
create or replace function ondrel_site.decidir_waitlist(p_id uuid, p_de text[], p_para text, p_libera_em timestamptz)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  v_status text;
begin
  perform ondrel_site.exigir_admin();
  update waitlist.waitlist
  set status = p_para, libera_em = p_libera_em, decidido_em = now(), decidido_por = auth.uid()
  where id = p_id and status = any (p_de);
  if found then
    return jsonb_build_object('ok', true);
  end if;
  select w.status into v_status from waitlist.waitlist w where w.id = p_id;
  if v_status = 'aprovado' then
    return jsonb_build_object('erro', 'Esse pedido já foi aprovado.');
  end if;
  return jsonb_build_object('erro', 'Esse pedido não está mais na fila.');
end $$;

create or replace function public.waitlist_admin_aceitar(p_id uuid)
returns jsonb language sql security definer set search_path = '' as $$
  select ondrel_site.decidir_waitlist(p_id, array['pendente_revisao', 'rejeitado'], 'aprovado', null)
$$;

-- Only through the procedures above, which check the administrator themselves.
revoke execute on function ondrel_site.decidir_waitlist(uuid, text[], text, timestamptz) from public, anon, authenticated;
revoke all on waitlist.waitlist from anon;
