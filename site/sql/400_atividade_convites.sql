-- An activity invitation's link opens in the invitee's app as the plug-in's own page, with a
-- plug-in session: it must lie on the address the plug-in's activities run on (the one the
-- session endpoint names), not on any page the sender picks.

-- The host (and port) of that address, lower-cased; none when the caller is the site itself
-- (its own calls carry no request headers). A relative address lives on the site's other
-- loopback name, as the session endpoint resolves it.
create function ondrel_site.autoridade_de_atividades(p_plugin text)
returns text language plpgsql stable security definer set search_path = '' as $$
declare
  v_base text;
  v_host text;
begin
  select a.url into v_base from ondrel_site.plugin_atividades a where a.plugin_id = p_plugin;
  if v_base ~* '^https?://' then
    return lower(substring(v_base from '^[A-Za-z]+://([^/?#]+)'));
  end if;
  v_host := lower(coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'host', ''));
  if v_host = '' then
    return null;
  end if;
  if v_host ~ '^127\.0\.0\.1(:[0-9]+)?$' then
    return 'localhost' || substring(v_host from 10);
  elsif v_host ~ '^localhost(:[0-9]+)?$' then
    return '127.0.0.1' || substring(v_host from 10);
  end if;
  return v_host;
end $$;

create function ondrel_site.atividade_convite_no_plugin()
returns trigger language plpgsql set search_path = '' as $$
declare
  v_esperada text;
begin
  if not ondrel_site.pelo_cliente() then
    return new;
  end if;
  v_esperada := ondrel_site.autoridade_de_atividades(new.plugin_id);
  if v_esperada is not null
     and lower(substring(new.url from '^[A-Za-z]+://([^/?#]+)')) is distinct from v_esperada then
    raise exception using errcode = '23514', message = 'O link não é do endereço deste plugin.';
  end if;
  return new;
end $$;
-- Runs after atividade_convites_antes (triggers fire in name order).
create trigger atividade_convites_no_plugin before insert on public.atividade_convites
  for each row execute function ondrel_site.atividade_convite_no_plugin();
