-- Sign-up: the demo world's instant approval of waiting-list requests, and nicknames that
-- cannot pass for someone else's.
--
-- Settings (ondrel_site.configuracao): waitlist_aprovar_sozinho (false) approves every new or
-- pending request as it arrives; the demo world turns it on, so a newcomer can sign up alone.
-- The CAPTCHA token of a request is checked by the site's REST layer with the site's secret
-- before this procedure runs.

create or replace function public.waitlist_inscrever(p_email text, p_captcha_token text, p_destino_query text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(coalesce(p_email, '')));
  w waitlist.waitlist;
begin
  if char_length(v_email) > 254 or v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$' then
    return jsonb_build_object('erro', 'Informe um e-mail válido.');
  end if;
  if exists (select 1 from auth.users u where lower(u.email) = v_email) then
    return jsonb_build_object('status', 'ja_tem_conta');
  end if;
  insert into waitlist.waitlist (email, destino_query) values (v_email, left(p_destino_query, 2000))
  on conflict on constraint waitlist_email_key do nothing;
  select * into w from waitlist.waitlist x where x.email = v_email for update;
  -- A rejection blocks the address for a while, then it may ask again.
  if w.status = 'rejeitado' and w.libera_em <= now() then
    update waitlist.waitlist
    set status = 'pendente_revisao', confirmado_em = now(), libera_em = null, decidido_em = null, decidido_por = null
    where id = w.id
    returning * into w;
  end if;
  if w.status = 'pendente_revisao' and ondrel_site.config_bool('waitlist_aprovar_sozinho', false) then
    update waitlist.waitlist set status = 'aprovado', decidido_em = now() where id = w.id returning * into w;
  end if;
  return jsonb_build_object('status', w.status, 'libera_em', w.libera_em);
end $$;

-- Control characters, zero-width characters and direction marks make two different nicknames
-- look alike (or reorder what is shown around them).
alter table people.profiles add constraint profiles_apelido_visivel
  check (apelido !~ '[[:cntrl:]\u00AD\u061C\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]');
